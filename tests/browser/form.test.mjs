// The message form in a real browser against busybox httpd, the real form
// handler and the preview renderer; the display command is the recording
// stand-in, so every test sees exactly the arguments glowsign would get.
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, GLOWPREVIEW,
// GLOWTEXT, STANDIN (the stand-in display command), SHOT_DIR (where the
// screenshots go).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  accessibilityViolations, openBrowser, requireEnvironment, startServer, stopServer,
} from './browser.mjs';

const { SERVE_FORM, GLOWFORM, GLOWPREVIEW, GLOWTEXT, STANDIN, SHOT_DIR } = process.env;

let scratch;
let server;
let url;
const argsLog = () => join(scratch, 'args');

before(async () => {
  requireEnvironment({ SERVE_FORM, GLOWFORM, GLOWPREVIEW, GLOWTEXT, STANDIN, SHOT_DIR });
  mkdirSync(SHOT_DIR, { recursive: true });
  scratch = mkdtempSync(join(tmpdir(), 'form-browser-'));
  ({ server, url } = await startServer(SERVE_FORM, [
    '--glowform', GLOWFORM, '--glowsign', STANDIN, '--glowpreview', GLOWPREVIEW,
    '--env', `GLOWSIGN_STANDIN_LOG=${argsLog()}`,
    '--log', join(scratch, 'server.log'),
  ]));
});

after(async () => {
  if (server) await stopServer(server);
  rmSync(scratch, { recursive: true, force: true });
});

const toEucJp = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'EUC-JP'], { input: text });
// glowtext's bytes for a text (its exit status says only whether the board
// can show every character).
const glowtext = (text, ...options) =>
  execFileSync('bash', ['-c', '"$@"; [ $? -le 1 ]', 'glowtext', GLOWTEXT, ...options],
    { input: text, stdio: ['pipe', 'pipe', 'ignore'] });

// Every character a person might type beyond ASCII, in the planes the board's
// code draws from: Latin, Greek and Cyrillic, symbols and punctuation, CJK
// symbols and kana, the CJK ideographs, compatibility ideographs, full- and
// half-width forms, and one emoji.
function candidateCharacters() {
  const ranges = [[0x80, 0x52F], [0x2000, 0x33FF], [0x4E00, 0x9FFF], [0xF900, 0xFAFF],
    [0xFE30, 0xFE4F], [0xFF00, 0xFFEF], [0x1F389, 0x1F389]];
  const characters = [];
  for (const [first, last] of ranges) {
    for (let code = first; code <= last; ++code) characters.push(String.fromCodePoint(code));
  }
  return characters;
}

// The stand-in's record of one run: "2\n1:<point>\n<length>:<text>\n".
function record(point, textBytes) {
  return Buffer.concat([Buffer.from(`2\n1:${point}\n${textBytes.length}:`), textBytes, Buffer.from('\n')]);
}

function takeRecord() {
  const recorded = readFileSync(argsLog());
  writeFileSync(argsLog(), '');
  return recorded;
}

async function withPage(viewport, options, body) {
  const browser = await openBrowser(viewport, options);
  try {
    return await body(browser.page);
  } finally {
    await browser.close();
  }
}

// The LEDs the preview canvas shows, read back as font image bytes.
function previewPixels(page, columns) {
  return page.evaluate((count) => {
    const canvas = document.getElementById('preview-board');
    const pitch = parseFloat(canvas.style.height) / 16;
    const scale = canvas.width / parseFloat(canvas.style.width);
    const context = canvas.getContext('2d');
    const bytes = [];
    for (let column = 0; column < count; ++column) {
      let rows = 0;
      for (let row = 0; row < 16; ++row) {
        const [red] = context.getImageData(Math.floor((column + 0.5) * pitch * scale),
          Math.floor((row + 0.5) * pitch * scale), 1, 1).data;
        if (red > 160) rows |= 1 << row;
      }
      bytes.push(rows >> 8, rows & 0xff);
    }
    return bytes;
  }, columns);
}

test('without script the reply page shows the posted kanji as they were typed', { timeout: 90000 }, async () => {
  writeFileSync(argsLog(), '');
  await withPage({ width: 412, height: 800 }, { javaScriptEnabled: false }, async (page) => {
    const text = 'こんにちは世界';
    await page.goto(url);
    await page.fill('#message', text);
    await page.check('input[name="PORT"][value="2"]');
    await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
    const reply = await page.textContent('body');
    await page.screenshot({ path: join(SHOT_DIR, 'reply.png'), fullPage: true });
    assert.match(reply, /change code EUC : PORT=2&INPUT=こんにちは世界/);
    assert.match(reply, /command : glowsign 2 "こんにちは世界"/);
    assert.match(reply, /led output : OK/);
    assert.deepEqual(takeRecord(), record(2, toEucJp(text)));
  });
});

test('glowtext and the scripted page send byte for byte what the plain form post sends', { timeout: 90000 }, async () => {
  // Form-encoding specials, rare kanji of rows 89-92 and row 13, characters
  // in row 2 and again in those rows, the minus sign, a wave dash the page's
  // code lacks, an emoji, a yen sign and an overline (posted as 0x5C and
  // 0x7E) and half-width katakana.
  const texts = ['a+b&c=d %#?/;', 'こんにちは①髙～', '纊ⅰ￢≒∵㍉Ⅰ−', '〜🎉¥‾ｶﾞ', 'ｱｲｳ 髙橋さん', ' trailing blank '];
  const plain = await openBrowser({ width: 412, height: 800 }, { javaScriptEnabled: false });
  const scripted = await openBrowser({ width: 412, height: 800 });
  try {
    for (const text of texts) {
      writeFileSync(argsLog(), '');
      await plain.page.goto(url);
      await plain.page.fill('#message', text);
      await Promise.all([plain.page.waitForNavigation(), plain.page.click('button[type="submit"]')]);
      const posted = takeRecord();
      assert.deepEqual(posted, record(1, glowtext(text, '--keep-halfwidth')), `glowtext of ${JSON.stringify(text)}`);
      // The scripted page sends the same bytes when asked to keep half-width katakana.
      await scripted.page.goto(url);
      await scripted.page.fill('#message', text);
      if (/[\uFF61-\uFF9F]/.test(text)) await scripted.page.check('#keep-halfwidth');
      await scripted.page.click('#send');
      await scripted.page.waitForSelector('#result.ok');
      assert.deepEqual(takeRecord(), posted, `posting ${JSON.stringify(text)}`);
    }

    // Chromium's own EUC-JP encoder on every candidate character, one by one
    // (a link's query is encoded as a form post is, in the page's code),
    // against glowtext on the same characters, one a line.
    const characters = candidateCharacters();
    const browserBytes = await scripted.page.evaluate(async (list) => {
      const { pageEncoderBytes } = await import('./page_encoder.js');
      return list.map(pageEncoderBytes);
    }, characters);
    const ours = glowtext(characters.join('\n'), '--keep-halfwidth');
    const oursByCharacter = [];
    for (let start = 0, i = 0; i <= ours.length; ++i) {
      if (i === ours.length || ours[i] === 0x0A) {
        oursByCharacter.push([...ours.subarray(start, i)]);
        start = i + 1;
      }
    }
    assert.equal(oursByCharacter.length, characters.length);
    const differences = characters.flatMap((character, i) =>
      JSON.stringify(oursByCharacter[i]) === JSON.stringify(browserBytes[i]) ? [] : [
        `U+${character.codePointAt(0).toString(16).toUpperCase()}: ours ${oursByCharacter[i]}, Chromium ${browserBytes[i]}`]);
    assert.deepEqual(differences.slice(0, 20), []);
    // The comparison means something: most of them have two bytes of JIS X 0208.
    const twoByte = browserBytes.filter((bytes) => bytes.length === 2 && bytes[0] >= 0xA1).length;
    assert.ok(twoByte > 7000, `${twoByte} characters with a JIS X 0208 code`);
  } finally {
    await plain.close();
    await scripted.close();
  }
});

test('the preview follows the typing and shows what glowpreview renders', { timeout: 90000 }, async () => {
  await withPage({ width: 412, height: 900 }, {}, async (page) => {
    await page.goto(url);
    const text = 'こんにちは① LED';
    const replies = new Map();
    page.on('response', async (response) => {
      if (!response.url().endsWith('/cgi-bin/glowpreview')) return;
      const body = response.request().postData();
      replies.set(body, await response.body().catch(() => null));
    });
    await page.locator('#message').pressSequentially(text, { delay: 20 });
    await page.waitForFunction((typed) =>
      document.getElementById('preview-board').dataset.text === typed, text);
    await page.screenshot({ path: join(SHOT_DIR, 'form-preview.png'), fullPage: true });

    // EUC-JP-MS: glibc's plain EUC-JP lacks the code page 932 rows (the circled one).
    const expected = execFileSync('bash', ['-c',
      '"$0" --raw "$(printf %s "$1" | iconv -f UTF-8 -t EUC-JP-MS)"', GLOWPREVIEW, text],
    { stdio: ['ignore', 'pipe', 'ignore'] });
    assert.ok(expected.length > 0);
    const finalReply = [...replies.entries()].find(([body]) => body.endsWith('LED'))?.[1];
    assert.ok(finalReply, 'a preview was fetched for the whole text');
    assert.deepEqual(finalReply, expected);
    assert.deepEqual(Buffer.from(await previewPixels(page, expected.length / 2)), expected);
  });
});

test('a preview that cannot be fetched says so quietly and shows no broken picture', { timeout: 60000 }, async () => {
  await withPage({ width: 412, height: 800 }, {}, async (page) => {
    await page.route('**/cgi-bin/glowpreview', (route) => route.abort());
    await page.goto(url);
    await page.fill('#message', 'abc');
    await page.waitForFunction(() => document.getElementById('preview-status').textContent !== '');
    assert.match(await page.textContent('#preview-status'), /No preview right now/);
    assert.equal(await page.isHidden('#preview-strip'), true);
    assert.equal(await page.locator('img').count(), 0);
  });
});

test('marks, half-width katakana in full width unless kept, and the count in bytes with the cut', { timeout: 60000 }, async () => {
  await withPage({ width: 412, height: 900 }, {}, async (page) => {
    await page.goto(url);
    assert.equal(await page.isHidden('#message-check'), true);

    await page.fill('#message', 'お祝い🎉です');
    await page.waitForSelector('#unshowable:not([hidden])');
    assert.deepEqual(await page.locator('#unshowable-echo mark').allTextContents(), ['🎉']);
    assert.equal(await page.isHidden('#halfwidth'), true);

    // One half-width kana would turn the kanji after it into other characters:
    // the page says so and sends them in full width, as glowtext writes them.
    const text = 'ｱｲｳ 髙橋さん';
    await page.fill('#message', text);
    await page.waitForSelector('#halfwidth:not([hidden])');
    assert.equal(await page.isHidden('#unshowable'), true);
    assert.match(await page.textContent('#halfwidth'), /sent in full width/);
    assert.equal(await page.isHidden('#halfwidth-warning'), true);
    assert.equal(await page.inputValue('#message'), text, 'the field keeps what was typed');
    await page.waitForFunction((typed) => document.getElementById('preview-board').dataset.text === typed, text);
    writeFileSync(argsLog(), '');
    await page.click('#send');
    await page.waitForSelector('#result.ok');
    assert.deepEqual(takeRecord(), record(1, glowtext(text)));
    // 髙 is row 92 cell 66 (0xFC 0xE2), which glibc's EUC-JP lacks.
    assert.deepEqual(glowtext(text),
      Buffer.concat([toEucJp('アイウ '), Buffer.from([0xFC, 0xE2]), toEucJp('橋さん')]));

    // Kept on purpose, with the warning in sight, they go as they are.
    await page.check('#keep-halfwidth');
    await page.waitForSelector('#halfwidth-warning:not([hidden])');
    assert.match(await page.textContent('#halfwidth-warning'), /none of the Japanese/);
    assert.equal(await page.isHidden('#result'), true, 'the old result went with the change');
    await page.click('#send');
    await page.waitForSelector('#result.ok');
    assert.deepEqual(takeRecord(), record(1, glowtext(text, '--keep-halfwidth')));
    await page.uncheck('#keep-halfwidth');

    // The count is in bytes as the board counts them, and the preview shows
    // where the board cuts.
    // ASCII counts one byte a character: 400 fit, where a 256-character field stopped.
    await page.fill('#message', 'a'.repeat(400));
    assert.equal((await page.inputValue('#message')).length, 400);
    assert.match(await page.textContent('#byte-count'), /^400 \/ 512/);
    assert.equal(await page.isHidden('#preview-cut'), true);

    // 250 kanji and 20 letters: 520 bytes, cut after the 12th letter.
    const long = `${'漢'.repeat(250)}${'ABCDEFGHIJKLMNOPQRST'}`;
    await page.fill('#message', long);
    assert.match(await page.textContent('#byte-count'), /^520 \/ 512.*“MNOPQRST”/);
    assert.equal(await page.getAttribute('#byte-count', 'class'), 'count over');
    await page.waitForSelector('#preview-cut:not([hidden])');
    await page.waitForFunction((typed) => document.getElementById('preview-board').dataset.text === typed, long);
    assert.equal(await page.locator('#preview-strip.cut').count(), 1);
    await page.screenshot({ path: join(SHOT_DIR, 'form-cut.png'), fullPage: true });

    writeFileSync(argsLog(), '');
    await page.click('#send');
    await page.waitForSelector('#result.ok');
    assert.deepEqual(takeRecord(), record(1, toEucJp(`${'漢'.repeat(250)}ABCDEFGHIJKL`)));
  });
});

test('an empty message asks before it blanks the board; Escape or Cancel sends nothing', { timeout: 60000 }, async () => {
  writeFileSync(argsLog(), '');
  await withPage({ width: 412, height: 800 }, {}, async (page) => {
    await page.goto(url);
    await page.click('#send');
    await page.waitForSelector('#confirm-empty:not([hidden])');
    await page.click('#confirm-cancel');
    assert.equal(await page.isHidden('#confirm-empty'), true);
    await page.click('#send');
    await page.waitForSelector('#confirm-empty:not([hidden])');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#confirm-empty'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'message');
    assert.equal(readFileSync(argsLog(), 'utf8'), '', 'cancel sends nothing');

    await page.click('#send');
    await page.click('#confirm-blank');
    await page.waitForSelector('#result.ok');
    assert.deepEqual(takeRecord(), record(1, Buffer.alloc(0)));
    // A result belongs to what was sent: typing again takes it away.
    await page.type('#message', 'x');
    assert.equal(await page.isHidden('#result'), true);
  });
});

test('the form page passes axe-core with marks, preview and result shown', { timeout: 90000 }, async () => {
  await withPage({ width: 412, height: 900 }, {}, async (page) => {
    await page.goto(url);
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.fill('#message', 'ｶﾅ🎉こんにちは');
    await page.waitForFunction(() => document.getElementById('preview-board').dataset.text === 'ｶﾅ🎉こんにちは');
    await page.check('#keep-halfwidth');
    await page.check('input[name="PORT"][value="2"]');
    await page.click('#send');
    await page.waitForSelector('#result.ok');
    assert.match(await page.textContent('#result'), /Shown on board 2/);
    await page.screenshot({ path: join(SHOT_DIR, 'form-result.png'), fullPage: true });
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.fill('#message', '');
    await page.click('#send');
    await page.waitForSelector('#confirm-empty:not([hidden])');
    assert.deepEqual(await accessibilityViolations(page), []);
  });
});
