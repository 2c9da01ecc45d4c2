// Benchmark, not a test: how long the message form's live preview takes from
// a keystroke to the board picture of the new text, in headless Chromium
// against busybox httpd and `glowpreview --cgi` (the page's own debounce
// included), and the round trip of the preview request alone.
//
//   node bench/preview_latency.mjs BUILD_DIR [KEYSTROKES]
//
// Needs the browser test's packages (scripts/install-deps).
import { join, resolve } from 'node:path';
import { openBrowser, startServer, stopServer } from '../tests/browser/browser.mjs';

const build = resolve(process.argv[2] ?? 'build');
const keystrokes = Number(process.argv[3] ?? 40);
const repo = resolve(new URL('..', import.meta.url).pathname);

function summary(name, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`${name}: n=${sorted.length} median ${at(0.5).toFixed(1)} ms, ` +
    `p90 ${at(0.9).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`);
}

const { server, url } = await startServer(join(repo, 'scripts/serve-form'), [
  '--glowform', join(build, 'form/glowform'),
  '--glowsign', join(build, 'form/standin/glowsign'),
  '--glowpreview', join(build, 'tools/glowpreview'),
  '--log', '/dev/null',
]);
const browser = await openBrowser({ width: 412, height: 900 });
try {
  const { page } = browser;
  await page.goto(url);
  await page.focus('#message');
  const text = 'こんにちは世界、LED表示板のプレビュー速度を測ります。';
  const keystroke = [];
  for (let i = 0; i < keystrokes; ++i) {
    const character = text[i % text.length];
    // Time from the input event to the picture of exactly that text.
    await page.evaluate(() => {
      const input = document.getElementById('message');
      const board = document.getElementById('preview-board');
      window.previewLatency = undefined;
      input.addEventListener('input', () => {
        const start = performance.now();
        const expected = input.value;
        const observer = new MutationObserver(() => {
          if (board.dataset.text === expected) {
            observer.disconnect();
            window.previewLatency = performance.now() - start;
          }
        });
        observer.observe(board, { attributes: true, attributeFilter: ['data-text'] });
      }, { once: true });
    });
    await page.keyboard.type(character);
    await page.waitForFunction(() => window.previewLatency !== undefined, null, { polling: 'raf' });
    keystroke.push(await page.evaluate(() => window.previewLatency));
    await page.waitForTimeout(150);
  }
  summary('keystroke to preview', keystroke);

  const roundTrip = await page.evaluate(async (count) => {
    const times = [];
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      const reply = await fetch('/cgi-bin/glowpreview', {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'PORT=1&INPUT=%A4%B3%A4%F3%A4%CB%A4%C1%A4%CF',
      });
      await reply.arrayBuffer();
      times.push(performance.now() - start);
    }
    return times;
  }, keystrokes);
  summary('preview request round trip', roundTrip);
} finally {
  await browser.close();
  await stopServer(server);
}
