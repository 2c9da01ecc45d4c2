// The message form in a real browser: headless Chromium opens the page served
// by busybox httpd, types Japanese text, picks output point 2 and submits; the
// display command (the recording stand-in) must get 2 and the EUC-JP bytes.
//
// Environment: SERVE_FORM (the serve-form script), GLOWFORM, STANDIN (the
// stand-in display command), SHOT_DIR (where the screenshots go).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const { SERVE_FORM, GLOWFORM, STANDIN, SHOT_DIR } = process.env;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startServer(scratch) {
  const port = await freePort();
  const server = spawn(SERVE_FORM, [
    '--port', String(port), '--glowform', GLOWFORM, '--glowsign', STANDIN,
    '--env', `GLOWSIGN_STANDIN_LOG=${join(scratch, 'args')}`,
    '--log', join(scratch, 'server.log'),
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('web server did not start')), 15000);
    server.stdout.on('data', (chunk) => {
      if (String(chunk).startsWith('serving ')) {
        clearTimeout(timer);
        resolve();
      }
    });
    server.once('exit', (code) => reject(new Error(`serve-form ended with ${code}`)));
  });
  return { server, url: `http://127.0.0.1:${port}/` };
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null) return resolve();
    server.once('exit', resolve);
    server.kill('SIGTERM');
  });
}

test('form posts Japanese text as EUC-JP to the display command', { timeout: 90000 }, async () => {
  for (const [name, value] of Object.entries({ SERVE_FORM, GLOWFORM, STANDIN, SHOT_DIR })) {
    assert.ok(value, `${name} must be set`);
  }
  mkdirSync(SHOT_DIR, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'form-browser-'));
  const profile = mkdtempSync(join(tmpdir(), 'form-browser-profile-'));
  const { server, url } = await startServer(scratch);
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      viewport: { width: 412, height: 800 },
    });
    const page = context.pages()[0] ?? await context.newPage();
    page.setDefaultTimeout(20000);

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
    await context?.close();
    await stopServer(server);
    rmSync(scratch, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  }
});
