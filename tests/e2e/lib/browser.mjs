// Debian's Chromium driven by playwright-core; no browser is downloaded.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { artifactsDir } from './harness.mjs';

const CHROMIUM = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';
const WAIT_MS = 15_000;

// `args`: more Chromium flags (a fake camera, for instance).
export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
}

export async function newPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ko-KR' });
  return context.newPage();
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `e2e-${name}.png`), fullPage: true });
}

// Waits until `read()` gives a value that `check` accepts; fails with the last value seen.
export async function eventually(read, check, what) {
  const end = Date.now() + WAIT_MS;
  let last;
  for (;;) {
    last = await read();
    if (check(last)) return last;
    if (Date.now() > end) throw new Error(`${what}: last seen ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export const textOf = (locator) => locator.innerText();

// Whether a shown notice lies over `locator` on the screen.
// The notices are measured in one step: one that leaves between a count and a look would otherwise
// be waited for.
export async function toastCovers(page, locator) {
  const b = await locator.boundingBox();
  const shown = await page.getByRole('status').evaluateAll((all) =>
    all.map((e) => e.getBoundingClientRect()).map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height })),
  );
  return shown.some(
    (t) =>
      b && t.width > 0 && t.height > 0 && t.x < b.x + b.width && b.x < t.x + t.width && t.y < b.y + b.height && b.y < t.y + t.height,
  );
}

// The next request of `page` for the host command `command` (a dialog's, say, to read its options).
export const nextRequest = (page, command) =>
  page.waitForRequest((r) => decodeURIComponent(new URL(r.url()).pathname) === `/ipc/${command}`);
