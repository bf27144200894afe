// The catalogue page in a real browser: node page_test.mjs SAMPLE.html [SCREENSHOT.png]
// SAMPLE.html is what `export_sample html SAMPLE.html` writes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { openPage, startBrowser } from './browser.mjs';

const sample = resolve(process.argv[2]);
const screenshot = process.argv[3] && resolve(process.argv[3]);

let browser;
let english;
before(async () => {
  browser = await startBrowser();
  english = await browser.newContext('en-US');
});
after(async () => {
  await browser?.close();
});

const rowNames = (page) => page.$$eval('#spacer .row:not([hidden]) .name', (cells) => cells.map((c) => c.textContent));
const treeLabel = (page, name) => page.locator('#tree .label', { hasText: new RegExp(`^${name}$`) });
// The tree item of the folder called `name`.
async function treeItem(page, name) {
  const node = await page.$$eval('#tree .label', (labels, n) => labels.find((l) => l.textContent === n)
    ?.closest('li').dataset.node, name);
  assert.notEqual(node, undefined, name);
  return page.locator(`#tree li[data-node="${node}"]`);
}

async function openSample(t) {
  const { page, problems } = await openPage(english, sample);
  t.after(async () => {
    await page.close();
  });
  return { page, problems };
}

test('opens with no console error and no request, the tree expands, the table sorts', async (t) => {
  const { page, problems } = await openSample(t);
  assert.equal(await page.title(), 'Sample catalogue');
  assert.deepEqual(await page.$$eval('#tree > ul > li > .item > .label', (l) => l.map((x) => x.textContent)),
    ['写真ディスク', 'Backup 2024']);
  // The first volume is open; its folder 旅行 is there but closed.
  const trip = await treeItem(page, '旅行');
  assert.equal(await trip.getAttribute('aria-expanded'), 'false');
  assert.equal(await treeLabel(page, '京都').count(), 0);
  await trip.locator(':scope > .item > .toggle').click();
  assert.equal(await trip.getAttribute('aria-expanded'), 'true');
  assert.equal(await treeLabel(page, '京都').count(), 1);
  // Counts and total sizes below each folder.
  assert.equal(await trip.locator(':scope > .item > .meta').textContent(), '6 files · 4.4 GB');
  assert.equal(await trip.locator(':scope > .item > .meta').getAttribute('title'), '4,703,572,063 bytes');

  await treeLabel(page, '旅行').click();
  assert.deepEqual(await page.$$eval('#crumbs button', (b) => b.map((x) => x.textContent)), ['写真ディスク', '旅行']);
  assert.deepEqual(await rowNames(page), ['京都', 'alpha.png', 'beta.txt', 'gamma.iso']);
  const sortBy = async (column) => page.click(`#head button[data-sort="${column}"]`);
  await sortBy('size');
  assert.deepEqual(await rowNames(page), ['京都', 'gamma.iso', 'alpha.png', 'beta.txt']);
  await sortBy('size');
  assert.deepEqual(await rowNames(page), ['京都', 'beta.txt', 'alpha.png', 'gamma.iso']);
  await sortBy('date');
  assert.deepEqual(await rowNames(page), ['京都', 'beta.txt', 'alpha.png', 'gamma.iso']);
  await sortBy('date');
  assert.deepEqual(await rowNames(page), ['京都', 'gamma.iso', 'alpha.png', 'beta.txt']);
  await sortBy('name');
  await sortBy('name');
  assert.deepEqual(await rowNames(page), ['京都', 'gamma.iso', 'beta.txt', 'alpha.png']);
  assert.equal(await page.getAttribute('#head button[data-sort="name"]', 'aria-sort'), 'descending');
  // Human units, the exact bytes on hover.
  const gamma = page.locator('#spacer .row', { hasText: 'gamma.iso' });
  assert.equal(await gamma.locator('.num').textContent(), '4.4 GB');
  assert.equal(await gamma.locator('.num').getAttribute('title'), '4,700,000,000 bytes');
  assert.equal(await gamma.locator('.date').textContent(), '2011-07-02 14:00:29');
  // A folder row opens the folder, in the order chosen (names descending);
  // the breadcrumb goes back.
  await page.locator('#spacer .row', { hasText: '京都' }).click();
  assert.deepEqual(await rowNames(page), ['ＡＢＣ.txt', '金閣寺.jpg', 'テスト結果.txt']);
  await page.click('#crumbs button[data-node="0"]');
  assert.equal((await rowNames(page))[0], '旅行');
  // An archive opens as a folder of its members.
  await page.locator('#spacer .row', { hasText: 'アルバム.zip' }).click();
  assert.deepEqual(await rowNames(page), ['表紙.png', '目次.txt']);
  assert.deepEqual(problems, []);
});

test('a search typed in half-width katakana finds the full-width name and opens its folder', async (t) => {
  const { page, problems } = await openSample(t);
  await page.waitForFunction(() => document.documentElement.dataset.indexed === 'true');
  await page.click('#search');
  await page.keyboard.type('ﾃｽﾄ');
  assert.deepEqual(await rowNames(page), ['テスト結果.txt']);
  assert.equal(await page.textContent('#spacer .row:not([hidden]) .where'), '写真ディスク/旅行/京都');
  assert.equal(await page.textContent('#status'), '1 found');
  await page.click('#spacer .row:not([hidden])');
  assert.deepEqual(await page.$$eval('#crumbs button', (b) => b.map((x) => x.textContent)),
    ['写真ディスク', '旅行', '京都']);
  assert.equal(await page.textContent('#spacer .row.chosen .name'), 'テスト結果.txt');
  assert.equal(await page.locator('#tree .chosen > .label').textContent(), '京都');

  const cases = [
    ['てすと', ['テスト結果.txt']],
    ['abc', ['ＡＢＣ.txt']],
    ['ﾃｽﾄ -結果', []],
    ['"src=x onerror"', ['<img src=x onerror=alert(1)>']],
    ['.PNG　表', ['表紙.png']],
    ['script -pwned', ['</script>']],
  ];
  for (const [query, expected] of cases) {
    await page.fill('#search', query);
    assert.deepEqual(await rowNames(page), expected, query);
  }
  await page.fill('#search', '');
  assert.equal(await page.locator('#table.results').count(), 0);
  assert.deepEqual(problems, []);
});

test('names that look like markup are shown as text and never run', async (t) => {
  const { page, problems } = await openSample(t);
  const names = await rowNames(page);
  for (const name of ['<img src=x onerror=alert(1)>', '</script>', '</script><script>window.pwned=1</script>']) {
    assert.ok(names.includes(name), name);
  }
  assert.equal(await page.locator('img').count(), 0);
  assert.equal(await page.locator('script').count(), 1);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  if (screenshot) {
    await page.click('#search');
    await page.keyboard.type('ﾃｽﾄ');
    await page.fill('#search', '');
    await treeLabel(page, '旅行').click();
    await page.screenshot({ path: screenshot });
  }
  assert.deepEqual(problems, []);
});

test('the page speaks Japanese where the browser does', async (t) => {
  const ja = await browser.newContext('ja-JP');
  t.after(() => ja.close());
  const { page, problems } = await openPage(ja, sample);
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.deepEqual(await page.$$eval('#head button', (b) => b.map((x) => x.textContent)),
    ['名前', 'サイズ', '更新日時', '種類']);
  assert.equal(await page.getAttribute('#search', 'placeholder'), 'すべての名前を検索');
  await page.fill('#search', 'ﾃｽﾄ');
  assert.equal(await page.textContent('#status'), '1 件');
  assert.deepEqual(problems, []);
});

test('the page script inserts no markup', () => {
  const script = readFileSync(new URL('./page.js', import.meta.url), 'utf8');
  for (const sink of ['innerHTML', 'outerHTML', 'insertAdjacentHTML', 'document.write', 'eval(', 'new Function']) {
    assert.equal(script.includes(sink), false, sink);
  }
});
