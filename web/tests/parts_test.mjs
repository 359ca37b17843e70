// The page's converted archive is made of the dropped file's own bytes and
// of what the run wrote (web/parts_files.js). Drops archives of runs of
// every length the worker's copy treats apart, in Chromium, and holds each
// download byte for byte to the archive builder's v150 archive, with the
// short runs held as bytes and, with no minimum for a slice, as slices; then
// changes an original on the disk after its conversion, whose download
// must fail with the page's reason rather than give another file. Firefox
// reads a changed file as it is now: there the result must be the v150
// archive of the file as it was converted.
//
//   node parts_test.mjs PAGE ARCHIVES
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';
import {launchBrowser, openPage} from './browser.mjs';

const [pagePath, archives] = process.argv.slice(2);
if (!archives) {
  console.error('usage: node parts_test.mjs PAGE ARCHIVES');
  process.exit(2);
}
const archive = (name) => path.join(archives, name);

let failures = 0;
function check(condition, what) {
  console.log((condition ? 'ok   ' : 'FAIL ') + what);
  if (!condition) ++failures;
}

// Changes the file on the disk: a byte in every 64 KiB, and its time, not
// its length.
function change(file) {
  const bytes = fs.readFileSync(file);
  for (let at = 0; at < bytes.length; at += 65536) bytes[at] ^= 0xFF;
  fs.writeFileSync(file, bytes);
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(file, later, later);
}

// Run in the page: converts the file picked in the input `inputId` through
// the page's own worker, with these settings of its file layer (undefined
// for the page's own); the result's bytes in base64 and the exit statuses.
function convertPickedFile(inputId, sliceMin, arenaSize) {
  return new Promise((resolve) => {
    const input = document.getElementById(inputId);
    const file = input.files[0];
    input.remove();
    send({type: 'convert', name: file.name, blob: file, sliceMin, arenaSize},
         async (message) => {
      if (message.kind === 'crashed') resolve({error: message.text});
      if (message.kind !== 'converted') return;
      if (!message.result) return resolve({status: message.status});
      const bytes = new Uint8Array(await message.result.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      resolve({status: message.status, check: message.check, base64: btoa(text)});
    });
  });
}

// Converts `file` through the page's own worker with this minimum length
// of a run that stays a slice, and, if given, this size of the blocks of
// held bytes (each a Blob once full): the bytes of the result
// and the check's exit status.
async function convertWithSliceMin(page, file, sliceMin, arenaSize) {
  const [chooser] = await Promise.all([
    page.raw.waitForFileChooser(),
    page.raw.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'test-slice-file';
      input.hidden = true;
      document.body.append(input);
      input.click();
    }),
  ]);
  await chooser.accept([file]);
  return page.raw.evaluate(convertPickedFile, 'test-slice-file', sliceMin, arenaSize);
}

const browser = await launchBrowser();
try {
  const page = await openPage(browser, pagePath);
  for (const name of ['runs130.zkr', 'runs140.zkr']) {
    const expected = fs.readFileSync(archive(name + '.v150'));
    const row = (await page.drop([archive(name)]))[name];
    const download = row.state === 'ok' ? await page.download(row) : null;
    check(download !== null && download.equals(expected),
          `${name}: the download is the v150 archive, short runs held`);
    const sliced = await convertWithSliceMin(page, archive(name), 0);
    check(sliced.status === 0 && sliced.check === 0 &&
          Buffer.from(sliced.base64, 'base64').equals(expected),
          `${name}: the same with every run a slice, and its check passes`);
    // Blocks smaller than a record's head and than most runs: held bytes
    // cut across blocks and Blobs, rewritten after their block went into
    // a Blob, read back by the check from there.
    for (const [sliceMin, arenaSize] of [[undefined, 100], [0, 100], [undefined, 4096]]) {
      const sealed = await convertWithSliceMin(page, archive(name), sliceMin, arenaSize);
      check(sealed.status === 0 && sealed.check === 0 &&
            Buffer.from(sealed.base64, 'base64').equals(expected),
            `${name}: the same with held bytes in Blobs of ${arenaSize} bytes` +
            (sliceMin === 0 ? ', every run a slice' : ''));
    }
  }

  // The original changes on the disk after its conversion: its length and
  // its bytes stay, its time moves on.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-changed-'));
  try {
    const moved = path.join(folder, 'runs140.zkr');
    fs.copyFileSync(archive('runs140.zkr'), moved);
    const row = (await page.drop([moved]))['runs140.zkr'];
    change(moved);
    const download = row.state === 'ok' ? await page.download(row) : 'not converted';
    await page.raw.waitForFunction((index) => {
      const item = document.querySelectorAll('#jobs > li')[index];
      return /has changed on the disk/.test(item.textContent);
    }, {timeout: 60000}, row.index).catch(() => {});
    const text = await page.raw.evaluate(
        (index) => document.querySelectorAll('#jobs > li')[index].textContent, row.index);
    check(download === null && /has changed on the disk/.test(text),
          'an original changed on the disk fails its download, and the row says why');
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
  check(page.errors().length === 0, 'no error on the page: ' + page.errors().join('; '));
} finally {
  await browser.close();
}
{
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-changed-'));
  const firefox = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.ZKR_FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(folder, 'profile'),
  });
  try {
    const moved = path.join(folder, 'runs140.zkr');
    fs.copyFileSync(archive('runs140.zkr'), moved);
    const page = await firefox.newPage();
    await page.goto(pathToFileURL(path.resolve(pagePath)).href);
    const input = await page.$('#files');
    await input.uploadFile(moved);
    await page.waitForFunction(() => {
      const row = document.querySelector('#jobs > li');
      return row && (row.dataset.state === 'ok' || row.dataset.state === 'bad');
    }, {timeout: 120000, polling: 100});
    change(moved);
    const base64 = await page.evaluate(async () => {
      const link = document.querySelector('#jobs > li button.download');
      const bytes = new Uint8Array(await link.zkrResult.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    check(Buffer.from(base64, 'base64').equals(fs.readFileSync(archive('runs140.zkr.v150'))),
          'firefox: an original changed on the disk after its conversion leaves its result as converted');
    // Held bytes in blocks smaller than the runs, each a Blob, which the
    // check reads back and the result takes.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'test-sealed-file';
      input.hidden = true;
      document.body.append(input);
    });
    await (await page.$('#test-sealed-file')).uploadFile(archive('runs140.zkr'));
    const sealed = await page.evaluate(convertPickedFile, 'test-sealed-file', undefined, 100);
    check(sealed.status === 0 && sealed.check === 0 &&
          Buffer.from(sealed.base64, 'base64').equals(fs.readFileSync(archive('runs140.zkr.v150'))),
          'firefox: with held bytes in Blobs of 100 bytes, the result is the v150 archive and its check passes');
  } finally {
    await firefox.close();
    fs.rmSync(folder, {recursive: true, force: true});
  }
}
console.log(failures === 0 ? 'passed' : `${failures} FAILED`);
process.exit(failures === 0 ? 0 : 1);
