// The message form in headless Chromium against the simulated unit: the real
// form handler and display command run under the device interposer, the board
// in glowsim takes the image, and the board page shows its picture. Ends with
// a screenshot of the board page (SHOT_DIR/boards.png).
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM,
// BOARDS_PAGE (web/boards.html), SHOT_DIR (where the screenshots go).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, requireEnvironment, startServer, stopServer } from './browser.mjs';

const { SERVE_FORM, GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM, BOARDS_PAGE, SHOT_DIR } = process.env;

test('a form post lights the simulated board and the board page shows it', { timeout: 120000 }, async () => {
  requireEnvironment({ SERVE_FORM, GLOWFORM, GLOWSIGN, GLOWPREVIEW, GLOWSIM, BOARDS_PAGE, SHOT_DIR });
  mkdirSync(SHOT_DIR, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'unit-browser-'));
  const root = join(scratch, 'www');
  mkdirSync(join(root, 'boards'), { recursive: true });
  copyFileSync(BOARDS_PAGE, join(root, 'boards.html'));
  const unitEnvironment = { ...process.env, GLOWSIM_DIR: join(scratch, 'unit') };
  const glowsim = (...args) => execFileSync(GLOWSIM, args, { env: unitEnvironment });
  glowsim('start', '--boards-dir', join(root, 'boards'));
  let server;
  let browser;
  try {
    const unitEnv = String(glowsim('env')).trim().split('\n');
    let url;
    ({ server, url } = await startServer(SERVE_FORM, [
      '--root', root, '--glowform', GLOWFORM, '--glowsign', GLOWSIGN,
      ...unitEnv.flatMap((line) => ['--env', line]), '--log', join(scratch, 'server.log'),
    ]));
    browser = await openBrowser({ width: 1100, height: 700 });
    const { page } = browser;

    const text = 'こんにちは LED';
    await page.goto(url);
    await page.fill('input[name="INPUT"]', text);
    await page.check('input[name="PORT"][value="1"]');
    await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
    assert.match(await page.textContent('body'), /led output : OK/);

    // The board took exactly the image the preview renders of the same text.
    // (Arguments from here are UTF-8 strings, so the shell converts the text.)
    const preview = execFileSync('bash', ['-c',
      '"$0" --raw "$(printf %s "$1" | iconv -f UTF-8 -t EUC-JP)"', GLOWPREVIEW, text],
    { stdio: ['ignore', 'pipe', 'ignore'] });
    const board = glowsim('image', '1');
    assert.ok(preview.length > 0);
    assert.deepEqual(board, preview);

    await page.goto(`${url}boards.html`);
    await page.waitForFunction(() => {
      const picture = document.getElementById('picture1');
      return picture.complete && picture.naturalWidth > 0;
    });
    assert.match(await page.textContent('#status1'),
      new RegExp(`^1 image\\(s\\) received, last ${preview.length} bytes`));
    await page.screenshot({ path: join(SHOT_DIR, 'boards.png'), fullPage: true });
  } finally {
    await browser?.close();
    if (server) await stopServer(server);
    glowsim('stop');
    rmSync(scratch, { recursive: true, force: true });
  }
});
