// The message form in a real browser against busybox httpd, the real form
// handler and the preview renderer; the display command is the recording
// stand-in, so every test sees exactly the arguments glowsign would get.
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, GLOWPREVIEW,
// STANDIN (the stand-in display command), SHOT_DIR (where the screenshots go).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  accessibilityViolations, openBrowser, requireEnvironment, startServer, stopServer,
} from './browser.mjs';

const { SERVE_FORM, GLOWFORM, GLOWPREVIEW, STANDIN, SHOT_DIR } = process.env;

let scratch;
let server;
let url;
const argsLog = () => join(scratch, 'args');

before(async () => {
  requireEnvironment({ SERVE_FORM, GLOWFORM, GLOWPREVIEW, STANDIN, SHOT_DIR });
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

test('with script the text is sent byte for byte as the plain form post sends it', { timeout: 90000 }, async () => {
  // Form-encoding specials, cp932 rows, a wave dash the page's code lacks,
  // an emoji, a yen sign (posted as 0x5C) and half-width katakana.
  const texts = ['a+b&c=d %#?/;', 'こんにちは①髙～', '〜🎉¥ｶﾞ', ' trailing blank '];
  const plain = await openBrowser({ width: 412, height: 800 }, { javaScriptEnabled: false });
  const scripted = await openBrowser({ width: 412, height: 800 });
  try {
    for (const text of texts) {
      writeFileSync(argsLog(), '');
      await plain.page.goto(url);
      await plain.page.fill('#message', text);
      await Promise.all([plain.page.waitForNavigation(), plain.page.click('button[type="submit"]')]);
      const posted = takeRecord();
      await scripted.page.goto(url);
      await scripted.page.fill('#message', text);
      await scripted.page.click('#send');
      await scripted.page.waitForSelector('#result.ok');
      assert.deepEqual(takeRecord(), posted, `posting ${JSON.stringify(text)}`);
    }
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

test('characters the board cannot show are marked; half-width katakana convert on request', { timeout: 60000 }, async () => {
  await withPage({ width: 412, height: 900 }, {}, async (page) => {
    await page.goto(url);
    assert.equal(await page.isHidden('#message-check'), true);

    await page.fill('#message', 'お祝い🎉です');
    await page.waitForSelector('#unshowable:not([hidden])');
    assert.deepEqual(await page.locator('#unshowable-echo mark').allTextContents(), ['🎉']);
    assert.equal(await page.isHidden('#halfwidth'), true);

    await page.fill('#message', 'ｶﾞｲﾄﾞ ①②');
    await page.waitForSelector('#halfwidth:not([hidden])');
    assert.equal(await page.isHidden('#unshowable'), true);
    // Nothing changes until asked, then the change is in the field itself.
    assert.equal(await page.inputValue('#message'), 'ｶﾞｲﾄﾞ ①②');
    await page.click('#to-fullwidth');
    assert.equal(await page.inputValue('#message'), 'ガイド ①②');
    assert.equal(await page.isHidden('#message-check'), true);
    await page.waitForFunction(() => document.getElementById('preview-board').dataset.text === 'ガイド ①②');
  });
});

test('an empty message asks before it blanks the board', { timeout: 60000 }, async () => {
  writeFileSync(argsLog(), '');
  await withPage({ width: 412, height: 800 }, {}, async (page) => {
    await page.goto(url);
    await page.click('#send');
    await page.waitForSelector('#confirm-empty:not([hidden])');
    await page.click('#confirm-cancel');
    assert.equal(await page.isHidden('#confirm-empty'), true);
    assert.equal(readFileSync(argsLog(), 'utf8'), '', 'cancel sends nothing');

    await page.click('#send');
    await page.click('#confirm-blank');
    await page.waitForSelector('#result.ok');
    assert.deepEqual(takeRecord(), record(1, Buffer.alloc(0)));
  });
});

test('the form page passes axe-core with marks, preview and result shown', { timeout: 90000 }, async () => {
  await withPage({ width: 412, height: 900 }, {}, async (page) => {
    await page.goto(url);
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.fill('#message', 'ｶﾅ🎉こんにちは');
    await page.waitForFunction(() => document.getElementById('preview-board').dataset.text === 'ｶﾅ🎉こんにちは');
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
