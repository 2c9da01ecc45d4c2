// The message form with script: a live preview of the board, marks on the
// characters the board cannot show, half-width katakana sent in full width,
// the count of bytes as the board counts them, the result and its cause shown
// in the page. Without script the form posts to glowform as a plain HTML form.
//
// The text is sent exactly as the plain form post would send it: this page is
// EUC-JP, and the browser's own encoder gives each character its bytes (a
// link's query is encoded in the page's code), so characters outside the
// board's code come out as "&#NNNN;" just as in a form post.
import { drawStrip } from './led_strip.js';
import { pageEncoderBytes } from './page_encoder.js';

// Long enough to fold a burst of keystrokes into one request.
const PREVIEW_DELAY_MS = 25;
const PREVIEW_PITCH = 4;
const PREVIEW_MIN_COLUMNS = 128;
// What glowform passes on and glowsign renders (clipText).
const BOARD_BYTES = 512;
// The form page's record of its sends, which the board page shows.
const SENDS_KEY = 'glowsign-sends';
const SENDS_KEPT = 20;

const form = document.getElementById('message-form');
const input = document.getElementById('message');
const check = document.getElementById('message-check');
const unshowable = document.getElementById('unshowable');
const unshowableEcho = document.getElementById('unshowable-echo');
const halfwidth = document.getElementById('halfwidth');
const keepHalfwidth = document.getElementById('keep-halfwidth');
const halfwidthWarning = document.getElementById('halfwidth-warning');
const byteCount = document.getElementById('byte-count');
const previewCut = document.getElementById('preview-cut');
const preview = document.getElementById('preview');
const previewStrip = document.getElementById('preview-strip');
const previewBoard = document.getElementById('preview-board');
const previewStatus = document.getElementById('preview-status');
const confirmEmpty = document.getElementById('confirm-empty');
const sendButton = document.getElementById('send');
const result = document.getElementById('result');

// --- Encoding as the form post does --------------------------------------

const charBytes = new Map();

// The bytes the browser's EUC-JP form encoder gives one character, kept.
function bytesOf(character) {
  const code = character.codePointAt(0);
  if (code < 0x80) return [code];
  let bytes = charBytes.get(character);
  if (!bytes) {
    bytes = pageEncoderBytes(character);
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

// Half-width katakana in full width (NFKC of each run joins ｶﾞ into ガ); a
// sound mark left alone becomes the spacing mark, which the board has.
function toFullwidth(text) {
  return text.replace(/[\uFF61-\uFF9F]+/g, (run) => run.normalize('NFKC')
    .replace(/\u3099/g, '\u309B').replace(/\u309A/g, '\u309C'));
}

// The text as it will be sent: in full width unless the person keeps them.
function textToSend() {
  return keepHalfwidth.checked ? input.value : toFullwidth(input.value);
}

function formBody(point, text) {
  return `PORT=${point}&INPUT=${encodeText(text).encoded}`;
}

// Where the board cuts: glowform passes the first 512 bytes on, never half of
// a two-byte character. Returns the bytes of the text and the index (in
// characters) of the first one cut, or -1.
function boardCut(text) {
  let total = 0;
  let cutAt = -1;
  let index = 0;
  for (const character of text) {
    const bytes = bytesOf(character);
    for (let i = 0; i < bytes.length; i += bytes[i] >= 0x80 ? 2 : 1) {
      const size = bytes[i] >= 0x80 ? 2 : 1;
      if (cutAt < 0 && total + size > BOARD_BYTES) cutAt = index;
      total += size;
    }
    ++index;
  }
  return { total, cutAt };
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
  halfwidthWarning.hidden = !keepHalfwidth.checked;
  check.hidden = !anyMarked && !halfwidthFound;
  input.classList.toggle('marked', anyMarked);
  input.setAttribute('aria-describedby', check.hidden ? 'message-note' : 'message-note message-check');
}

// The count as the board counts it, of the text as it will be sent.
function showCount(text) {
  const { total, cutAt } = boardCut(text);
  byteCount.hidden = false;
  byteCount.classList.toggle('over', cutAt >= 0);
  if (cutAt < 0) {
    byteCount.textContent = `${total} / ${BOARD_BYTES} バイト / bytes`;
    previewCut.hidden = true;
    previewStrip.classList.remove('cut');
    return;
  }
  const rest = [...text].slice(cutAt).join('');
  const shown = rest.length > 12 ? `${rest.slice(0, 12)}…` : rest;
  byteCount.textContent = `${total} / ${BOARD_BYTES} バイト: 「${shown}」から後ろは表示されません。 / bytes: the board cuts from “${shown}” on.`;
  previewCut.textContent = `表示板はここまでです（赤い線）。「${shown}」から後ろは切れます。 / The board ends at the red line; from “${shown}” on is cut.`;
  previewCut.hidden = false;
  previewStrip.classList.add('cut');
}

keepHalfwidth.addEventListener('change', () => {
  input.dispatchEvent(new Event('input', { bubbles: true }));
});

// --- Preview ----------------------------------------------------------------

let previewTimer = 0;
let previewRequest = null;

async function updatePreview() {
  previewRequest?.abort();
  const request = new AbortController();
  previewRequest = request;
  const typed = input.value;
  const text = textToSend();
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
    previewBoard.dataset.text = typed;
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

// Why glowsign did not show the text, from its lines, which glowform puts in
// its page between the command line and the result.
const CAUSES = [
  {
    line: 'retry=3 error',
    ja: (point) => `表示板 ${point} が応答しませんでした（3回試しました）。表示板がつながっていて電源が入っているか確かめてください。`,
    en: (point) => `Board ${point} did not answer in three attempts: check that it is connected and switched on.`,
  },
  {
    line: '-- Can not open serial port.',
    ja: (point) => `出力先 ${point} を開けませんでした。ほかの送信かプログラムが使用中か、装置がありません。少し待ってもう一度送ってください。`,
    en: (point) => `Output point ${point} could not be opened: another send or program is using it, or there is no device. Wait a moment and send again.`,
  },
  {
    line: 'ioctl speed get error',
    ja: (point) => `出力先 ${point} の通信速度を設定できませんでした。装置を確かめてください。`,
    en: (point) => `Output point ${point} could not be set to the board's speed: check the device.`,
  },
  {
    line: 'LED_Indicator: Could not open serial port.',
    ja: (point) => `表示板 ${point} との通信が途中で切れ、出力先を開き直せませんでした。`,
    en: (point) => `The link to board ${point} broke off and the output point could not be opened again.`,
  },
];

function displayLines(page) {
  const match = /command : [^]*?<BR>([^]*?)led output : (?:OK|NG)/.exec(page);
  if (!match) return [];
  // The lines come escaped; the page shows them as text.
  const holder = document.createElement('textarea');
  holder.innerHTML = match[1];
  return holder.value.split('\n').filter((line) => line !== '');
}

function causeOf(lines, point) {
  const cause = CAUSES.find(({ line }) => lines.includes(line));
  if (cause) return { ja: cause.ja(point), en: cause.en(point), line: cause.line };
  if (lines.length === 0) {
    return {
      ja: '表示コマンド glowsign を起動できませんでした（サーバーの PATH にありません）。',
      en: 'The display command glowsign could not be started (it is not on the server\'s PATH).',
      line: '',
    };
  }
  return { ja: '表示コマンドが失敗しました。', en: 'The display command failed.', line: lines[lines.length - 1] };
}

function recordSend(point, ok, cause) {
  try {
    const sends = JSON.parse(localStorage.getItem(SENDS_KEY) ?? '[]');
    sends.push({ point: Number(point), ok, cause: cause?.en ?? '', line: cause?.line ?? '', time: Date.now() });
    localStorage.setItem(SENDS_KEY, JSON.stringify(sends.slice(-SENDS_KEPT)));
  } catch {
    // A browser without storage shows no sends on the board page; sending goes on.
  }
}

function linesDetails(lines) {
  const details = document.createElement('details');
  const summary = document.createElement('summary');
  summary.textContent = '表示コマンドの出力 / The display command\'s lines';
  const pre = document.createElement('pre');
  pre.textContent = lines.slice(-8).join('\n');
  details.append(summary, pre);
  return details;
}

async function send() {
  const point = selectedPoint();
  sendButton.disabled = true;
  showResult('sending', [['送信中… / Sending…']]);
  try {
    const reply = await fetch(form.action, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: formBody(point, textToSend()),
      cache: 'no-store',
    });
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    const page = new TextDecoder('euc-jp').decode(await reply.arrayBuffer());
    const outcome = /led output : (OK|NG)/.exec(page)?.[1];
    if (outcome === 'OK') {
      recordSend(point, true, null);
      showResult('ok', [
        [`表示板 ${point} に表示しました。 / Shown on board ${point}.`],
        [boardPageLink()],
      ]);
    } else if (outcome === 'NG') {
      const lines = displayLines(page);
      const cause = causeOf(lines, point);
      recordSend(point, false, cause);
      showResult('ng', [
        [`表示板 ${point} に表示できませんでした。${cause.ja}`],
        [`Not shown on board ${point}. ${cause.en}`],
        ['もう一度送るか、', boardPageLink(), 'を見てください。 / Try again, or look at the board page.'],
        ...(lines.length ? [[linesDetails(lines)]] : []),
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

function cancelBlanking() {
  confirmEmpty.hidden = true;
  input.focus();
}

document.getElementById('confirm-cancel').addEventListener('click', cancelBlanking);
confirmEmpty.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') cancelBlanking();
});

// A result belongs to the text and point it was sent with.
function clearResult() {
  result.className = 'result';
  result.replaceChildren();
}

input.addEventListener('input', () => {
  confirmEmpty.hidden = true;
  clearResult();
  showMarks(input.value);
  showCount(textToSend());
  schedulePreview();
});
form.addEventListener('change', (event) => {
  if (event.target.name === 'PORT') clearResult();
});

preview.hidden = false;
showMarks(input.value);
showCount(textToSend());
updatePreview();
