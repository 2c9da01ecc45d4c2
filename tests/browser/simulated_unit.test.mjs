// The message form and the board page in headless Chromium against the
// simulated unit: the real form handler and display command run under the
// device interposer, the boards in glowsim take the image, and the board page
// draws what the board model took. Board 1 behaves well, board 2 is silent.
// Screenshots: boards-dark.png, boards.png, form-ng.png in SHOT_DIR.
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM,
// SHOT_DIR (where the screenshots go).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  accessibilityViolations, openBrowser, requireEnvironment, startServer, stopServer,
} from './browser.mjs';

const { SERVE_FORM, GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM, SHOT_DIR } = process.env;

let scratch;
let unitEnvironment;
let server;
let url;
let unitStarted = false;
const glowsim = (...args) => execFileSync(GLOWSIM, args, { env: unitEnvironment });

before(async () => {
  requireEnvironment({ SERVE_FORM, GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM, SHOT_DIR });
  mkdirSync(SHOT_DIR, { recursive: true });
  scratch = mkdtempSync(join(tmpdir(), 'unit-browser-'));
  const root = join(scratch, 'www');
  mkdirSync(join(root, 'boards'), { recursive: true });
  unitEnvironment = { ...process.env, GLOWSIM_DIR: join(scratch, 'unit') };
  glowsim('start', '--boards-dir', join(root, 'boards'), '--board2', 'silent');
  unitStarted = true;
  const unitEnv = String(glowsim('env')).trim().split('\n');
  ({ server, url } = await startServer(SERVE_FORM, [
    '--root', root, '--glowform', GLOWFORM, '--glowsign', GLOWSIGN, '--glowpreview', GLOWPREVIEW,
    ...unitEnv.flatMap((line) => ['--env', line]), '--log', join(scratch, 'server.log'),
  ]));
});

after(async () => {
  if (server) await stopServer(server);
  if (unitStarted) glowsim('stop');
  rmSync(scratch, { recursive: true, force: true });
});

async function withPage(viewport, body) {
  const browser = await openBrowser(viewport);
  try {
    return await body(browser.page);
  } finally {
    await browser.close();
  }
}

async function sendFromForm(page, point, text) {
  await page.goto(url);
  await page.check(`input[name="PORT"][value="${point}"]`);
  await page.fill('#message', text);
  await page.click('#send');
  await page.waitForSelector('#result.ok, #result.ng', { timeout: 60000 });
  return page.textContent('#result');
}

const marqueeOffset = (page) => page.evaluate(() => document.getElementById('marquee1').dataset.offset);

test('the board page is dark, without a broken picture, before the first image', { timeout: 90000 }, async () => {
  await withPage({ width: 1000, height: 800 }, async (page) => {
    await page.goto(`${url}boards.html`);
    await page.waitForFunction(() => document.getElementById('images1').textContent === '0');
    assert.equal(await page.locator('img').count(), 0);
    assert.equal(await page.textContent('#last1'), 'none yet');
    assert.equal(await page.textContent('#behaviour2'), 'silent');
    // Every LED of the window is dark.
    const lit = await page.evaluate(() => {
      const canvas = document.getElementById('marquee1');
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 160) ++count;
      return count;
    });
    assert.equal(lit, 0);
    assert.equal(await marqueeOffset(page), undefined);
    await page.screenshot({ path: join(SHOT_DIR, 'boards-dark.png'), fullPage: true });
    assert.deepEqual(await accessibilityViolations(page), []);
  });
});

test('a post from the form lights board 1 and the board page scrolls its image', { timeout: 120000 }, async () => {
  await withPage({ width: 1000, height: 800 }, async (page) => {
    const text = 'こんにちは LED';
    assert.match(await sendFromForm(page, 1, text), /Shown on board 1/);

    // The board took exactly the image the preview renders of the same text.
    const preview = execFileSync('bash', ['-c',
      '"$0" --raw "$(printf %s "$1" | iconv -f UTF-8 -t EUC-JP)"', GLOWPREVIEW, text],
    { stdio: ['ignore', 'pipe', 'ignore'] });
    const board = glowsim('image', '1');
    assert.ok(preview.length > 0);
    assert.deepEqual(board, preview);

    await page.goto(`${url}boards.html`);
    await page.waitForFunction(() => document.getElementById('marquee1').dataset.offset !== undefined);
    assert.equal(await page.textContent('#images1'), '1');
    assert.match(await page.textContent('#last1'), new RegExp(`${preview.length} bytes`));
    const published = await page.evaluate(async () =>
      Array.from(new Uint8Array(await (await fetch('boards/board1.bin')).arrayBuffer())));
    assert.deepEqual(Buffer.from(published), board);

    // It moves on its own, and stands still once paused.
    const first = await marqueeOffset(page);
    await page.waitForFunction((seen) =>
      document.getElementById('marquee1').dataset.offset !== seen, first);
    await page.screenshot({ path: join(SHOT_DIR, 'boards.png'), fullPage: true });
    await page.click('#pause');
    assert.equal(await page.getAttribute('#pause', 'aria-pressed'), 'true');
    const paused = await marqueeOffset(page);
    await page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 300)));
    }));
    assert.equal(await marqueeOffset(page), paused);
    assert.equal(await page.locator('img').count(), 0);
    assert.deepEqual(await accessibilityViolations(page), []);
  });
});

test('a silent board: the page says why, the board page shows the failed send, the log has it stamped', { timeout: 120000 }, async () => {
  await withPage({ width: 412, height: 900 }, async (page) => {
    const result = await sendFromForm(page, 2, 'だれかいますか');
    assert.match(result, /Not shown on board 2\. Board 2 did not answer in three attempts/);
    assert.match(result, /表示板 2 に表示できませんでした。表示板 2 が応答しませんでした/);
    assert.match(await page.textContent('#result pre'), /retry=3 error$/);
    assert.equal(await page.locator('#result a[href="boards.html"]').count(), 1);
    await page.screenshot({ path: join(SHOT_DIR, 'form-ng.png'), fullPage: true });

    // The board took nothing; the board page still shows the attempt.
    await page.goto(`${url}boards.html`);
    await page.waitForFunction(() => document.getElementById('images2').textContent === '0');
    assert.match(await page.textContent('#sends2'),
      /^1 sent, 1 not shown; last at .*, not shown: Board 2 did not answer in three attempts.* \(retry=3 error\)$/);
    // Sends are this browser's: board 1's image came from another one.
    assert.equal(await page.textContent('#sends1'), 'none yet');
    assert.deepEqual(await accessibilityViolations(page), []);
  });

  // Each post is stamped in the server log, followed by glowsign's lines; the
  // previews every page load fetched left no render lines there.
  const lines = readFileSync(join(scratch, 'server.log'), 'utf8').split('\n');
  const stamps = lines.filter((line) =>
    /^--- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC form post of \d+ bytes$/.test(line)).length;
  const renders = lines.filter((line) => line === 'convFontImage in').length;
  assert.equal(stamps, 2);
  assert.equal(renders, stamps);
  assert.ok(lines.includes('retry=3 error'));
});

test('a busy output point gives the not-shown result in the page', { timeout: 120000 }, async () => {
  // Another program holds point 1 open until told to let go.
  const holder = spawn(GLOWSIM, ['run', '--', 'python3', '-c',
    "import os, sys; fd = os.open('/dev/auxuart1', os.O_RDWR); print('held', flush=True); sys.stdin.read(); os.close(fd)"],
  { env: unitEnvironment, stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the holder did not open the point')), 20000);
      holder.stdout.on('data', (chunk) => {
        if (String(chunk).includes('held')) { clearTimeout(timer); resolve(); }
      });
      holder.once('exit', (code) => reject(new Error(`the holder ended with ${code}`)));
    });
    await withPage({ width: 412, height: 900 }, async (page) => {
      assert.match(await sendFromForm(page, 1, '使用中'),
        /Not shown on board 1\. Output point 1 could not be opened: another send or program is using it/);
      assert.match(await page.textContent('#result pre'), /-- Can not open serial port\.\nLED_Indicator: Could not open serial port\.$/);
    });
  } finally {
    holder.stdin.end();
    await new Promise((resolve) => (holder.exitCode !== null ? resolve() : holder.once('exit', resolve)));
  }
  assert.equal(holder.exitCode, 0);
});
