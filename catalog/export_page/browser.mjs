// Starts Debian's chromium headless through playwright-core, with a new empty profile and nothing that
// reaches out on its own (no sync, no component updates, no background requests).
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export function chromiumPresent() {
  return existsSync(CHROMIUM);
}

// The browser, started with a new empty profile (playwright makes one for
// each launch and removes it at close); newContext gives a page context in
// the locale asked for.
export async function startBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Chromium's sandbox cannot start as root; as anyone else it stays on.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    browser,
    newContext: (locale = 'en-US') => browser.newContext({ locale, viewport: { width: 1280, height: 800 } }),
    close: () => browser.close(),
  };
}

// Opens `file` in a new page and records what must not happen: console
// errors, uncaught exceptions, dialogs, requests other than the page itself.
export async function openPage(context, file) {
  const page = await context.newPage();
  const url = `file://${file}`;
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('dialog', async (d) => {
    problems.push(`dialog: ${d.message()}`);
    await d.dismiss();
  });
  page.on('request', (r) => {
    if (r.url() !== url) problems.push(`request: ${r.url()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
  return { page, problems };
}
