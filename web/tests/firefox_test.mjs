// The page in Firefox (Debian's firefox-esr, driven over WebDriver BiDi):
// opened from the disk, it converts picked archives in its worker, and the
// converted bytes behind the download link are the builder's v150 archive.
// The drop and the download itself are Chromium's tests' business.
//
//   node firefox_test.mjs PAGE ARCHIVES
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const [pagePath, archives] = process.argv.slice(2);
if (!archives) {
  console.error('usage: node firefox_test.mjs PAGE ARCHIVES');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-firefox-'));
const browser = await puppeteer.launch({
  browser: 'firefox',
  executablePath: process.env.ZKR_FIREFOX || '/usr/bin/firefox-esr',
  headless: true,
  userDataDir: profile,
});
let failures = 0;
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);
  const names = ['v130.zkr', 'v140.zkr', 'noise.zkr'];
  const input = await page.$('#files');
  await input.uploadFile(...names.map((name) => path.join(archives, name)));
  await page.waitForFunction((count) => {
    const rows = document.querySelectorAll('#jobs > li');
    return rows.length === count && Array.from(rows).every(
        (row) => row.dataset.state === 'ok' || row.dataset.state === 'bad');
  }, {timeout: 120000, polling: 100}, names.length);
  const rows = await page.$$eval('#jobs > li', (items) => Promise.all(
      items.map(async (item) => {
        const link = item.querySelector('a[download]');
        let bytes = null;
        if (link) {
          // The page may not fetch(), not even its own blob: URLs.
          const buffer = await link.zkrResult.arrayBuffer();
          bytes = Array.from(new Uint8Array(buffer));
        }
        return {name: item.querySelector('h2').textContent,
                state: item.dataset.state, bytes,
                check: (item.querySelector('pre.check') || {}).textContent};
      })));
  for (const row of rows) {
    let ok;
    if (row.name === 'noise.zkr') {
      ok = row.state === 'bad' && row.bytes === null;
    } else {
      const expected = fs.readFileSync(path.join(archives, row.name + '.v150'));
      ok = row.state === 'ok' && row.bytes !== null &&
           Buffer.from(row.bytes).equals(expected) &&
           /^OK: .* is a consistent v150 archive/.test(row.check || '');
    }
    console.log((ok ? 'ok   ' : 'FAIL ') + `firefox: ${row.name} (${row.state})`);
    if (!ok) ++failures;
  }
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
process.exit(failures === 0 ? 0 : 1);
