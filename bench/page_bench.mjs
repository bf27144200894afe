// The catalogue page in headless chromium: node bench/page_bench.mjs PAGE.html
// Prints the times the page reports itself (performance.now()): drawn, search
// ready, and each keystroke of a few searches; and the page's memory.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { openPage, startBrowser } from '../catalog/export_page/browser.mjs';

const file = process.argv[2];
const browser = await startBrowser();
const context = await browser.newContext('en-US');
const { page, problems } = await openPage(context, file);
const timings = await page.evaluate(() => ({ ...window.pelorinTimings }));
await page.waitForFunction(() => document.documentElement.dataset.indexed === 'true', null, { timeout: 120000 });
const indexed = await page.evaluate(() => window.pelorinTimings.indexed);
const entries = await page.evaluate(() => document.querySelectorAll('#tree li').length);

const fmt = (ms) => `${ms.toFixed(0)} ms`;
const bytes = statSync(file).size;
console.log(`page: ${(bytes / 1e6).toFixed(1)} MB`);
console.log(`drawn (tree and table): ${fmt(timings.ready)}, painted ${fmt(timings.painted)}; ` +
  `search ready ${fmt(indexed)} (${entries} tree items shown)`);

// Each keystroke is typed once the one before has been answered and painted.
async function typeSearch(text) {
  await page.fill('#search', '');
  await page.evaluate(() => { window.pelorinTimings.searches.length = 0; });
  const answers = [];
  for (const key of text) {
    const before = await page.evaluate(() => window.pelorinTimings.searches.length);
    await page.keyboard.type(key);
    await page.waitForFunction((n) => window.pelorinTimings.searches.length > n, before);
    answers.push(await page.evaluate(() => window.pelorinTimings.searches.at(-1)));
  }
  const status = await page.textContent('#status');
  const worst = Math.max(...answers.map((a) => a.answered));
  const worstPainted = Math.max(...answers.map((a) => a.painted));
  console.log(`search "${text}": keystrokes answered in ${answers.map((a) => a.answered.toFixed(0)).join(', ')} ms ` +
    `(worst ${fmt(worst)}, painted ${fmt(worstPainted)}); ${status}`);
  return worst;
}

await page.click('#search');
let worst = 0;
for (const query of ['photo_00123', 'ﾃﾞｰﾀ', '写真', 'a', 'img -jpg']) worst = Math.max(worst, await typeSearch(query));

// Memory: the page's JavaScript heap, and the resident size of its renderer.
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
if (process.env.PAGE_BENCH_GC) await cdp.send('HeapProfiler.collectGarbage');
const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
// The renderers of the browser this process started (others may run beside it).
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
function ours(pid) {
  for (let at = pid, steps = 0; at > 1 && steps < 20; at = parentOf(at), steps++) if (at === process.pid) return true;
  return false;
}
let rendererKb = 0;
for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
  try {
    const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    if (!cmdline.includes('--type=renderer') || !ours(Number(pid))) continue;
    const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    rendererKb = Math.max(rendererKb, rss ? Number(rss[1]) : 0);
  } catch {
    // A process that ended meanwhile.
  }
}
console.log(`memory: JS heap ${(metrics.JSHeapUsedSize / 1e6).toFixed(0)} MB used of ` +
  `${(metrics.JSHeapTotalSize / 1e6).toFixed(0)} MB; renderer resident ${(rendererKb / 1024).toFixed(0)} MB`);
console.log(`limits: drawn ${timings.ready <= 3000 ? 'within' : 'OVER'} 3 s, keystrokes ${worst <= 100 ? 'within' : 'OVER'} ` +
  `100 ms, renderer ${rendererKb / 1024 <= 500 ? 'within' : 'OVER'} 500 MB`);
if (problems.length) console.log(`problems: ${problems.join('; ')}`);
await browser.close();
