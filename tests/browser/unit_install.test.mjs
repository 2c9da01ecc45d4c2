// The form as installed on a unit, in headless Chromium: run by
// tests/unit_builds/install/rehearse_install.sh against its rehearsal root,
// served by busybox httpd with the unit builds under qemu-user. The unit has
// no preview: the page must say so where the preview would be. A message sent
// from the page must reach board 1 as the image glowpreview renders for it.
//
// Environment: INSTALL_URL (the rehearsal's server), GLOWSIM and GLOWSIM_DIR
// (its unit), GLOWPREVIEW, SHOT_DIR (unit-install.png goes there).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, requireEnvironment } from './browser.mjs';

const { INSTALL_URL, GLOWSIM, GLOWSIM_DIR, GLOWPREVIEW, SHOT_DIR } = process.env;

test('the installed page says it has no preview and puts a message on the board', { timeout: 120000 }, async () => {
  requireEnvironment({ INSTALL_URL, GLOWSIM, GLOWSIM_DIR, GLOWPREVIEW, SHOT_DIR });
  mkdirSync(SHOT_DIR, { recursive: true });
  const text = '設置 OK';
  const browser = await openBrowser({ width: 1000, height: 800 });
  try {
    const { page } = browser;
    await page.goto(INSTALL_URL);
    await page.check('input[name="PORT"][value="1"]');
    await page.fill('#message', text);
    await page.waitForFunction(
      () => document.getElementById('preview-status').textContent.includes('No preview right now.'),
      null, { timeout: 30000 });
    await page.click('#send');
    await page.waitForSelector('#result.ok, #result.ng', { timeout: 90000 });
    await page.screenshot({ path: join(SHOT_DIR, 'unit-install.png') });
    assert.ok(await page.locator('#result.ok').count() === 1, await page.textContent('#result'));
  } finally {
    await browser.close();
  }
  const board = execFileSync(GLOWSIM, ['image', '1']);
  // The EUC-JP bytes go to glowpreview as they are, through the shell: an
  // argument of Node's would be read as UTF-8.
  const expected = execFileSync('sh', ['-c',
    'exec "$0" --raw "$(printf %s "$1" | iconv -f UTF-8 -t EUC-JP)"', GLOWPREVIEW, text]);
  assert.ok(board.length > 0, 'board 1 took no image');
  assert.deepEqual(board, expected);
});
