// One edition as a flow drives it: its harness with a fresh home and app data folder, Debian's
// Chromium, and one page on the program, all ended by one `close`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, newPage } from './browser.mjs';
import { BUILT_EDITION, startHarness } from './harness.mjs';

// Opens the page `name` from the navigation and waits for its heading.
export async function openSection(page, name) {
  const label = new RegExp(name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  await page.getByRole('button', { name: label }).first().click();
  await page.getByRole('heading', { name }).waitFor();
}

// `models`: the models folder, or a function that fills a new temporary one (removed at close).
// `browser`: a running browser to open the page in, left running at close; without it one is
// launched with the flags `browserArgs`. `goto: false` leaves the page blank; else it shows the
// program and waits for the heading `heading` of its first page, or opens the page `section`.
// The other options are startHarness's (opener, env, args, cleanup, root).
// Answers { harness, browser, page, models (the folder), close }.
export async function openEdition(
  edition = BUILT_EDITION,
  { models, browser: shared, browserArgs = [], goto = true, heading, section, cleanup = [], ...options } = {},
) {
  const removed = [...cleanup];
  let folder = models;
  let harness;
  let browser = shared;
  let page;
  const close = async () => {
    if (shared) await page?.context().close();
    else await browser?.close();
    if (harness) await harness.stop();
    else for (const dir of removed) rmSync(dir, { recursive: true, force: true });
  };
  try {
    if (typeof models === 'function') {
      folder = mkdtempSync(join(tmpdir(), 'velmora-e2e-models-'));
      removed.push(folder);
      models(folder);
    }
    harness = await startHarness({ edition, models: folder, cleanup: removed, ...options });
    browser ??= await launchBrowser({ args: browserArgs });
    page = await newPage(browser);
    if (goto) {
      await page.goto(harness.url);
      if (heading) await page.getByRole('heading', { name: heading }).waitFor();
      if (section) await openSection(page, section);
    }
  } catch (error) {
    await close().catch(() => {});
    throw error;
  }
  return { harness, browser, page, models: folder, close };
}
