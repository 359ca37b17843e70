// The page in Firefox (Debian's firefox-esr, driven over WebDriver BiDi),
// opened from the disk: picked archives each have their row at once and
// convert in the worker; the Download buttons, by click and by Space, save
// the builder's v150 archive, and one whose name the download folder holds
// already leaves that file alone; the page says that folder mode is absent
// here; no console error, page error or blocked request; axe-core finds no
// WCAG A or AA fault; the lines and the check's summary are the console
// programs'. The drop, folder mode and "look inside" are Chromium's tests'
// business (page_test.mjs).
//
//   node firefox_test.mjs PAGE ARCHIVES CONSOLE_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {createRequire} from 'node:module';
import puppeteer from 'puppeteer-core';
import {consoleRun, zkrinfoRun} from './browser.mjs';

const [pagePath, archives, consoleGiven] = process.argv.slice(2);
if (!consoleGiven) {
  console.error('usage: node firefox_test.mjs PAGE ARCHIVES CONSOLE_DIR');
  process.exit(2);
}
// The programs run in folders of their own.
const consoleDir = path.resolve(consoleGiven);
const LONG = Number(process.env.ZKR_WAIT_SECONDS || 300) * 1000;
const axeSource = fs.readFileSync(
    createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-firefox-'));
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-firefox-downloads-'));
const browser = await puppeteer.launch({
  browser: 'firefox',
  executablePath: process.env.ZKR_FIREFOX || '/usr/bin/firefox-esr',
  headless: true,
  userDataDir: profile,
  // Downloads go to this folder without a question.
  extraPrefsFirefox: {
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
  },
});

let failures = 0;
function check(condition, what) {
  console.log((condition ? 'ok   ' : 'FAIL ') + 'firefox: ' + what);
  if (!condition) ++failures;
}
function same(actual, expected, what) {
  const ok = JSON.stringify(actual) === JSON.stringify(expected);
  check(ok, what);
  if (!ok) {
    console.log('     expected: ' + JSON.stringify(expected));
    console.log('     actual:   ' + JSON.stringify(actual));
  }
}

// The file a download adds to the folder, once it is complete: a name not
// there before, no partial file beside it, and `size` bytes.
async function downloaded(before, size) {
  const deadline = Date.now() + LONG;
  for (;;) {
    const names = fs.readdirSync(downloads);
    const added = names.filter((name) => !before.includes(name) && !name.endsWith('.part'));
    const partial = names.some((name) => name.endsWith('.part'));
    if (added.length === 1 && !partial &&
        fs.statSync(path.join(downloads, added[0])).size === size)
      return added[0];
    if (Date.now() > deadline) return null;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

try {
  const page = await browser.newPage();
  const errors = [];
  const noteError = (text) => errors.push(text.length > 300 ? text.slice(0, 300) + '…' : text);
  page.on('pageerror', (error) => noteError(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') noteError(message.text());
  });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`blocked by ${event.violatedDirective}: ${event.blockedURI}`);
    });
  });
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);

  same(await page.evaluate(() => [
    document.getElementById('folder').hidden,
    document.getElementById('no-folder').hidden,
    document.getElementById('no-folder').getBoundingClientRect().height > 0,
  ]), [true, false, true], 'no "Convert in a folder" here, and the page says so where it is seen');

  const names = ['v130.zkr', 'v140.zkr', 'noise.zkr'];
  await page.evaluate(() => {
    window.firstRows = null;
    const observer = new MutationObserver(() => {
      observer.disconnect();
      window.firstRows = Array.from(document.querySelectorAll('#jobs > li'),
                                    (item) => item.querySelector('h2').textContent);
    });
    observer.observe(document.getElementById('jobs'), {childList: true});
  });
  const input = await page.$('#files');
  await input.uploadFile(...names.map((name) => path.join(archives, name)));
  await page.waitForFunction((count) => {
    const rows = document.querySelectorAll('#jobs > li');
    return rows.length === count && Array.from(rows).every(
        (row) => row.dataset.state === 'ok' || row.dataset.state === 'bad');
  }, {timeout: LONG, polling: 100}, names.length);
  same(await page.evaluate(() => window.firstRows), names,
       'three picked: each has its row at once, in the order given');

  const rows = await page.$$eval('#jobs > li', (items) => items.map((item) => ({
    name: item.querySelector('h2').textContent,
    state: item.dataset.state,
    download: item.querySelector('button.download') !== null,
    lines: {...item.querySelector('pre.lines').dataset},
    check: {...(item.querySelector('pre.check') || {dataset: {}}).dataset},
  })));
  // Each stream's lines, as the console programs' are compared.
  const split = (dataset) => {
    const lines = (text) => (text || '').split('\n').filter((line) => line !== '');
    return {stdout: lines(dataset.stdout), stderr: lines(dataset.stderr)};
  };
  for (const row of rows) {
    row.lines = split(row.lines);
    row.check = split(row.check);
  }
  // The original of v140.zkr is in the download folder already, as it would
  // be for a user who downloaded it there.
  fs.copyFileSync(path.join(archives, 'v140.zkr'), path.join(downloads, 'v140.zkr'));
  for (const [index, row] of rows.entries()) {
    same(row.lines, consoleRun(consoleDir, path.join(archives, row.name)),
         `${row.name}: the lines are the console program's`);
    if (row.name === 'noise.zkr') {
      check(row.state === 'bad' && !row.download, 'noise.zkr: not converted, no download');
      continue;
    }
    same(row.state, 'ok', `${row.name}: converted and checked`);
    same(row.check, zkrinfoRun(consoleDir, ['--check'],
                               path.join(archives, row.name + '.v150'), row.name),
         `${row.name}: the check's summary is zkrinfo --check's`);
    const expected = fs.readFileSync(path.join(archives, row.name + '.v150'));
    const before = fs.readdirSync(downloads);
    const button = await page.$(`#jobs > li:nth-child(${index + 1}) button.download`);
    const key = row.name === 'v140.zkr' ? 'Space' : null;
    if (key) {
      await button.focus();
      await page.keyboard.press(' ');  // BiDi knows Space by its character
    } else {
      await button.click();
    }
    const saved = await downloaded(before, expected.length);
    check(saved !== null && fs.readFileSync(path.join(downloads, saved)).equals(expected),
          `${row.name}: the download${key ? ', by ' + key + ',' : ''} is the builder's v150 archive, byte for byte (${saved})`);
    if (row.name === 'v140.zkr') {
      check(saved !== 'v140.zkr' &&
            fs.readFileSync(path.join(downloads, 'v140.zkr'))
                .equals(fs.readFileSync(path.join(archives, 'v140.zkr'))),
            'v140.zkr: the original in the download folder is left as it was, ' +
            'the converted archive saved under another name');
    }
  }
  check(/may save the converted archive under another/.test(
            await page.$eval('#where', (note) => note.textContent.replace(/\s+/g, ' '))),
        'the page says the browser may save a download under another name');

  await page.evaluate(axeSource);
  same(await page.evaluate(async () => {
    const result = await axe.run(document,
        {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']});
    return result.violations.map((v) =>
      `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }), [], 'no WCAG A or AA fault that axe-core finds');
  same(errors, [], 'no error in the page or its worker');
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
  fs.rmSync(downloads, {recursive: true, force: true});
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
