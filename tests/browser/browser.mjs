// What the browser tests share:
//
//   requireEnvironment(vars)       fails the test unless every variable is set
//   startServer(serveForm, args)   the web server through the serve-form script
//                                  on a free loopback port, once it serves;
//                                  resolves to { server, url }
//   stopServer(server)             ends it and waits for it to go
//   openBrowser(viewport, options) headless Chromium on a throwaway profile
//                                  (options: { javaScriptEnabled });
//                                  resolves to { page, close }
//   accessibilityViolations(page)  axe-core's WCAG 2 A/AA and best-practice
//                                  rules on the page as it stands; resolves to
//                                  a list of "rule-id: target" strings
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export function requireEnvironment(vars) {
  for (const [name, value] of Object.entries(vars)) {
    assert.ok(value, `${name} must be set`);
  }
}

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

// The port is free when picked but another suite may take it before the
// server binds it; then serve-form ends, and another port is tried.
export async function startServer(serveForm, args) {
  let lastError;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const server = spawn(serveForm, ['--port', String(port), ...args],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('web server did not start')), 60000);
        server.stdout.on('data', (chunk) => {
          if (String(chunk).startsWith('serving ')) {
            clearTimeout(timer);
            resolve();
          }
        });
        server.once('exit', (code) => {
          clearTimeout(timer);
          reject(new Error(`serve-form ended with ${code}`));
        });
      });
      return { server, url: `http://127.0.0.1:${port}/` };
    } catch (error) {
      lastError = error;
      await stopServer(server);
    }
  }
  throw lastError;
}

export function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null) return resolve();
    server.once('exit', resolve);
    server.kill('SIGTERM');
  });
}

export async function openBrowser(viewport, { javaScriptEnabled = true } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'glow-browser-profile-'));
  const removeProfile = () => rmSync(profile, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      viewport,
      javaScriptEnabled,
    });
  } catch (error) {
    removeProfile();
    throw error;
  }
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(20000);
  const close = async () => {
    await context.close();
    removeProfile();
  };
  return { page, close };
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export async function accessibilityViolations(page) {
  // Evaluated as a script rather than a tag so the page's own script stays as it is.
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return results.violations.flatMap((violation) =>
      violation.nodes.map((node) => `${violation.id}: ${node.target.join(' ')}`));
  });
}
