// The message form in a real browser: headless Chromium opens the page served
// by busybox httpd, types Japanese text, picks output point 2 and submits; the
// display command (the recording stand-in) must get 2 and the EUC-JP bytes.
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, STANDIN (the
// stand-in display command), SHOT_DIR (where the screenshots go).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, requireEnvironment, startServer, stopServer } from './browser.mjs';

const { SERVE_FORM, GLOWFORM, STANDIN, SHOT_DIR } = process.env;

test('form posts Japanese text as EUC-JP to the display command', { timeout: 90000 }, async () => {
  requireEnvironment({ SERVE_FORM, GLOWFORM, STANDIN, SHOT_DIR });
  mkdirSync(SHOT_DIR, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'form-browser-'));
  const { server, url } = await startServer(SERVE_FORM, [
    '--glowform', GLOWFORM, '--glowsign', STANDIN,
    '--env', `GLOWSIGN_STANDIN_LOG=${join(scratch, 'args')}`,
    '--log', join(scratch, 'server.log'),
  ]);
  let browser;
  try {
    browser = await openBrowser({ width: 412, height: 800 });
    const { page } = browser;

    const text = 'こんにちは LED';
    await page.goto(url);
    await page.fill('input[name="INPUT"]', text);
    await page.check('input[name="PORT"][value="2"]');
    await page.screenshot({ path: join(SHOT_DIR, 'form.png'), fullPage: true });

    await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
    const reply = await page.textContent('body');
    await page.screenshot({ path: join(SHOT_DIR, 'reply.png'), fullPage: true });
    assert.match(reply, /led output : OK/);
    assert.match(reply, /command : glowsign 2 "/);

    const euc = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'EUC-JP'], { input: text });
    const expected = Buffer.concat([
      Buffer.from(`2\n1:2\n${euc.length}:`), euc, Buffer.from('\n'),
    ]);
    assert.deepEqual(readFileSync(join(scratch, 'args')), expected);
  } finally {
    await browser?.close();
    await stopServer(server);
    rmSync(scratch, { recursive: true, force: true });
  }
});
