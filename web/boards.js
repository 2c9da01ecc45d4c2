// The board page: each simulated board's last image as glowsim's board model
// took it (boards/boardN.bin, published with boardN.json), scrolled through a
// board-wide window like a running LED sign, and the whole strip in one row.
// A board that has taken nothing is dark; nothing here is drawn from text.
// Beside each board, the sends the message form made from this browser and
// how they ended, failed ones with their cause: a board that never answered
// has taken nothing, so only the sender knows of the attempt.
import { drawStrip, stripColumns } from './led_strip.js';

const POLL_MS = 1000;
const MARQUEE_PITCH = 5;
const COLUMNS_PER_SECOND = 40;
const STRIP_MAX_PITCH = 5;
const STRIP_MIN_PITCH = 2;
const DARK_COLUMNS = 128;
// Written by the message form (form.js) in this browser's storage.
const SENDS_KEY = 'glowsign-sends';

const pauseButton = document.getElementById('pause');
let paused = window.matchMedia('(prefers-reduced-motion: reduce)').matches;

function setPaused(value) {
  paused = value;
  pauseButton.setAttribute('aria-pressed', String(paused));
}
setPaused(paused);
pauseButton.addEventListener('click', () => setPaused(!paused));

class Board {
  constructor(point) {
    this.point = point;
    this.marquee = document.getElementById(`marquee${point}`);
    this.strip = document.getElementById(`strip${point}`);
    this.images = document.getElementById(`images${point}`);
    this.last = document.getElementById(`last${point}`);
    this.behaviour = document.getElementById(`behaviour${point}`);
    this.note = document.getElementById(`note${point}`);
    this.sends = document.getElementById(`sends${point}`);
    this.shownCount = -1;
    this.image = new Uint8Array(0);
    this.stripPicture = document.createElement('canvas');
    this.darkWindow = document.createElement('canvas');
    this.scrolledColumns = 0;
    this.layout();
  }

  // Draws the picture of the current image and sizes the window to the page.
  layout() {
    const windowColumns = Math.max(16, Math.floor((this.marquee.parentElement.clientWidth - 12) / MARQUEE_PITCH));
    this.windowColumns = windowColumns;
    drawStrip(this.darkWindow, new Uint8Array(0), { pitch: MARQUEE_PITCH, minColumns: windowColumns });
    drawStrip(this.marquee, new Uint8Array(0), { pitch: MARQUEE_PITCH, minColumns: windowColumns });
    drawStrip(this.stripPicture, this.image, { pitch: MARQUEE_PITCH });
    const columns = Math.max(stripColumns(this.image), 1);
    const fit = Math.floor((this.strip.parentElement.clientWidth - 10) / columns);
    const pitch = Math.max(STRIP_MIN_PITCH, Math.min(STRIP_MAX_PITCH, fit));
    drawStrip(this.strip, this.image, { pitch, minColumns: stripColumns(this.image) ? 0 : DARK_COLUMNS });
    this.drawWindow();
  }

  // The window at the current scroll position: the strip enters at the right
  // edge and leaves at the left, a whole LED column at a time.
  drawWindow() {
    const context = this.marquee.getContext('2d');
    const scale = this.marquee.width / (this.windowColumns * MARQUEE_PITCH);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.drawImage(this.darkWindow, 0, 0);
    const columns = stripColumns(this.image);
    if (columns === 0) return;
    const cycle = this.windowColumns + columns;
    const offset = this.scrolledColumns % cycle;
    const left = (this.windowColumns - offset) * MARQUEE_PITCH * scale;
    context.drawImage(this.stripPicture, left, 0, columns * MARQUEE_PITCH * scale, this.marquee.height);
    this.marquee.dataset.offset = String(offset);
  }

  // "3 sent, 1 not shown; last at 12:00:01: not shown (cause)".
  showSends(allSends) {
    const sends = allSends.filter((send) => send.point === this.point);
    if (sends.length === 0) {
      this.sends.textContent = 'none yet';
      this.sends.classList.remove('failed');
      return;
    }
    const failed = sends.filter((send) => !send.ok).length;
    const last = sends[sends.length - 1];
    const when = new Date(last.time).toLocaleTimeString();
    const outcome = last.ok ? 'shown' : `not shown: ${last.cause}${last.line ? ` (${last.line})` : ''}`;
    this.sends.textContent = `${sends.length} sent, ${failed} not shown; last at ${when}, ${outcome}`;
    this.sends.classList.toggle('failed', !last.ok);
  }

  async poll() {
    let status;
    try {
      const reply = await fetch(`boards/board${this.point}.json?t=${Date.now()}`, { cache: 'no-store' });
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
      status = await reply.json();
    } catch (error) {
      this.note.textContent = `No simulated unit answers (${error.message}).`;
      return;
    }
    this.images.textContent = String(status.imagesReceived);
    this.behaviour.textContent = status.behaviour;
    if (status.imagesReceived > 0) {
      this.last.textContent = `${new Date(status.updated).toLocaleTimeString()}, ${status.lastLength} bytes (${status.lastLength / 2} columns)`;
    }
    this.note.textContent = '';
    if (status.imagesReceived === this.shownCount) return;
    if (status.imagesReceived === 0) {
      this.shownCount = 0;
      return;
    }
    try {
      const reply = await fetch(`boards/board${this.point}.bin?n=${status.imagesReceived}&t=${Date.now()}`, { cache: 'no-store' });
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
      this.image = new Uint8Array(await reply.arrayBuffer());
    } catch (error) {
      this.note.textContent = `The board's image could not be fetched (${error.message}); trying again.`;
      return;
    }
    this.shownCount = status.imagesReceived;
    this.scrolledColumns = 0;
    const lit = this.image.length > 0 ? 'showing its last image' : 'dark (empty image)';
    this.marquee.setAttribute('aria-label', `Board ${this.point}, ${lit}`);
    this.strip.setAttribute('aria-label', `Board ${this.point}, whole strip, ${stripColumns(this.image)} columns`);
    this.layout();
  }
}

const boards = [new Board(1), new Board(2)];

function readSends() {
  try {
    return JSON.parse(localStorage.getItem(SENDS_KEY) ?? '[]');
  } catch {
    return [];
  }
}

function pollAll() {
  const sends = readSends();
  for (const board of boards) {
    board.showSends(sends);
    board.poll();
  }
}
pollAll();
setInterval(pollAll, POLL_MS);

let lastFrame = performance.now();
let carried = 0;
function animate(now) {
  const elapsed = Math.min(now - lastFrame, 250);
  lastFrame = now;
  if (!paused) {
    carried += (elapsed / 1000) * COLUMNS_PER_SECOND;
    const step = Math.floor(carried);
    if (step > 0) {
      carried -= step;
      for (const board of boards) {
        board.scrolledColumns += step;
        board.drawWindow();
      }
    }
  }
  requestAnimationFrame(animate);
}
requestAnimationFrame(animate);

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => boards.forEach((board) => board.layout()), 150);
});
