// The message form with script: a live preview of the board, marks on the
// characters the board cannot show, the result shown in the page. Without
// script the form posts to glowform as a plain HTML form.
//
// The text is sent exactly as the plain form post would send it: this page is
// EUC-JP, and the browser's own encoder gives each character its bytes (a
// link's query is encoded in the page's code), so characters outside the
// board's code come out as "&#NNNN;" just as in a form post.
import { drawStrip } from './led_strip.js';

// Long enough to fold a burst of keystrokes into one request.
const PREVIEW_DELAY_MS = 25;
const PREVIEW_PITCH = 4;
const PREVIEW_MIN_COLUMNS = 128;

const form = document.getElementById('message-form');
const input = document.getElementById('message');
const check = document.getElementById('message-check');
const unshowable = document.getElementById('unshowable');
const unshowableEcho = document.getElementById('unshowable-echo');
const halfwidth = document.getElementById('halfwidth');
const toFullwidth = document.getElementById('to-fullwidth');
const preview = document.getElementById('preview');
const previewStrip = document.getElementById('preview-strip');
const previewBoard = document.getElementById('preview-board');
const previewStatus = document.getElementById('preview-status');
const confirmEmpty = document.getElementById('confirm-empty');
const sendButton = document.getElementById('send');
const result = document.getElementById('result');

// --- Encoding as the form post does --------------------------------------

const encoder = document.createElement('a');
const charBytes = new Map();

// The bytes the browser's EUC-JP form encoder gives one character.
function bytesOf(character) {
  const code = character.codePointAt(0);
  if (code < 0x80) return [code];
  let bytes = charBytes.get(character);
  if (!bytes) {
    encoder.href = `http://encoder.invalid/?${character}`;
    bytes = [];
    const query = encoder.search.slice(1);
    for (let i = 0; i < query.length; ++i) {
      if (query[i] === '%') {
        bytes.push(parseInt(query.slice(i + 1, i + 3), 16));
        i += 2;
      } else {
        bytes.push(query.charCodeAt(i));
      }
    }
    charBytes.set(character, bytes);
  }
  return bytes;
}

// application/x-www-form-urlencoded, byte by byte.
function formEncodeByte(byte) {
  if (byte === 0x20) return '+';
  const c = String.fromCharCode(byte);
  if (/[A-Za-z0-9*\-._]/.test(c)) return c;
  return `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

// A non-ASCII character the encoder could not map comes out as "&#NNNN;".
function cannotBeShown(character, bytes) {
  return character.codePointAt(0) >= 0x80 && bytes[0] === 0x26 && bytes[1] === 0x23;
}

function isHalfwidthKatakana(character) {
  const code = character.codePointAt(0);
  return code >= 0xff61 && code <= 0xff9f;
}

// The text as the form body's INPUT value, and what the page should mark.
function encodeText(text) {
  let encoded = '';
  const marked = [];
  let halfwidthFound = false;
  for (const character of text) {
    const bytes = bytesOf(character);
    encoded += bytes.map(formEncodeByte).join('');
    marked.push(cannotBeShown(character, bytes));
    halfwidthFound ||= isHalfwidthKatakana(character);
  }
  return { encoded, marked, halfwidthFound };
}

function selectedPoint() {
  return form.querySelector('input[name="PORT"]:checked')?.value === '2' ? '2' : '1';
}

function formBody(point, text) {
  return `PORT=${point}&INPUT=${encodeText(text).encoded}`;
}

// --- Marks ------------------------------------------------------------------

function showMarks(text) {
  const { marked, halfwidthFound } = encodeText(text);
  const anyMarked = marked.includes(true);
  unshowableEcho.replaceChildren();
  if (anyMarked) {
    let index = 0;
    for (const character of text) {
      if (marked[index++]) {
        const mark = document.createElement('mark');
        mark.textContent = character;
        const code = character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
        mark.title = `U+${code}`;
        unshowableEcho.append(mark);
      } else {
        unshowableEcho.append(character);
      }
    }
  }
  unshowable.hidden = !anyMarked;
  halfwidth.hidden = !halfwidthFound;
  check.hidden = !anyMarked && !halfwidthFound;
  input.classList.toggle('marked', anyMarked);
  input.setAttribute('aria-describedby', check.hidden ? 'message-note' : 'message-note message-check');
}

// One click, in plain sight: half-width katakana runs become full-width (NFKC
// composes ｶﾞ into ガ); nothing else in the text changes.
toFullwidth.addEventListener('click', () => {
  input.value = input.value.replace(/[\uFF61-\uFF9F]+/g, (run) => run.normalize('NFKC'));
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.focus();
});

// --- Preview ----------------------------------------------------------------

let previewTimer = 0;
let previewRequest = null;

async function updatePreview() {
  previewRequest?.abort();
  const request = new AbortController();
  previewRequest = request;
  const text = input.value;
  try {
    const reply = await fetch('/cgi-bin/glowpreview', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: formBody('1', text),
      cache: 'no-store',
      signal: request.signal,
    });
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    const image = new Uint8Array(await reply.arrayBuffer());
    if (request.signal.aborted) return;
    drawStrip(previewBoard, image, { pitch: PREVIEW_PITCH, minColumns: PREVIEW_MIN_COLUMNS });
    previewStrip.hidden = false;
    previewBoard.dataset.text = text;
    previewBoard.setAttribute('aria-label', text === ''
      ? '空の表示板 / Empty board'
      : `表示板に出る絵: ${text} / What the board will show: ${text}`);
    previewStatus.textContent = '';
  } catch (error) {
    if (request.signal.aborted) return;
    previewStrip.hidden = true;
    delete previewBoard.dataset.text;
    previewStatus.textContent = 'いまはプレビューを表示できません。 / No preview right now.';
  }
}

function schedulePreview() {
  clearTimeout(previewTimer);
  previewTimer = setTimeout(updatePreview, PREVIEW_DELAY_MS);
}

// --- Sending ----------------------------------------------------------------

function showResult(kind, lines) {
  result.className = `result ${kind}`;
  result.replaceChildren(...lines.map((line) => {
    const paragraph = document.createElement('p');
    paragraph.append(...line);
    return paragraph;
  }));
}

function boardPageLink() {
  const link = document.createElement('a');
  link.href = 'boards.html';
  link.textContent = '表示板のページ / board page';
  return link;
}

async function send() {
  const point = selectedPoint();
  sendButton.disabled = true;
  showResult('sending', [['送信中… / Sending…']]);
  try {
    const reply = await fetch(form.action, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: formBody(point, input.value),
      cache: 'no-store',
    });
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    const page = new TextDecoder('euc-jp').decode(await reply.arrayBuffer());
    const outcome = /led output : (OK|NG)/.exec(page)?.[1];
    if (outcome === 'OK') {
      showResult('ok', [
        [`表示板 ${point} に表示しました。 / Shown on board ${point}.`],
        [boardPageLink()],
      ]);
    } else if (outcome === 'NG') {
      showResult('ng', [
        [`表示板 ${point} に表示できませんでした。表示板が応答しなかったか、出力先が使用中でした。`],
        [`Not shown on board ${point}: the board did not acknowledge, or the output point was busy.`],
        ['もう一度送るか、', boardPageLink(), 'を見てください。 / Try again, or look at the board page.'],
      ]);
    } else {
      throw new Error('no result in the reply');
    }
  } catch (error) {
    showResult('ng', [[`送信できませんでした (${error.message})。 / Could not reach the form handler (${error.message}).`]]);
  } finally {
    sendButton.disabled = false;
  }
}

function askBeforeBlanking() {
  confirmEmpty.hidden = false;
  document.getElementById('confirm-blank').focus();
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  if (input.value === '') {
    askBeforeBlanking();
    return;
  }
  send();
});

document.getElementById('confirm-blank').addEventListener('click', () => {
  confirmEmpty.hidden = true;
  sendButton.focus();
  send();
});

document.getElementById('confirm-cancel').addEventListener('click', () => {
  confirmEmpty.hidden = true;
  input.focus();
});

input.addEventListener('input', () => {
  confirmEmpty.hidden = true;
  showMarks(input.value);
  schedulePreview();
});

preview.hidden = false;
showMarks(input.value);
updatePreview();
