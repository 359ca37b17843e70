// Drives zkrupdate.html, opened from the disk, in Debian's Chromium: drops
// and picks generated archives, takes the downloads and compares them byte
// for byte with what the archive builder says the conversion must give, and
// compares every line the page shows with what the console programs print
// for the same file.
//
//   node page_test.mjs PAGE ARCHIVES CONSOLE_DIR ARTIFACTS
//
// ARCHIVES is what make-web-archives wrote; CONSOLE_DIR holds the console
// programs zkrupdate and zkrinfo; screenshots go to ARTIFACTS.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {launchBrowser, openPage, pageLines, consoleRun, zkrinfoRun}
    from './browser.mjs';

const [pagePath, archives, consoleGiven, artifacts] = process.argv.slice(2);
// The programs run in folders of their own.
const consoleDir = consoleGiven && path.resolve(consoleGiven);
if (!artifacts) {
  console.error('usage: node page_test.mjs PAGE ARCHIVES CONSOLE_DIR ARTIFACTS');
  process.exit(2);
}
for (const program of ['zkrupdate', 'zkrinfo']) {
  if (!fs.existsSync(path.join(consoleDir, program))) {
    console.error(`${consoleDir}/${program} is missing: the messages are ` +
                  'compared with the console programs of the default build ' +
                  '(cmake --preset default && cmake --build build)');
    process.exit(2);
  }
}
fs.mkdirSync(artifacts, {recursive: true});

let failures = 0;
function check(condition, what) {
  if (condition) {
    console.log('ok   ' + what);
  } else {
    console.log('FAIL ' + what);
    ++failures;
  }
}
function same(actual, expected, what) {
  const ok = JSON.stringify(actual) === JSON.stringify(expected);
  check(ok, what);
  if (!ok) {
    console.log('     expected: ' + JSON.stringify(expected));
    console.log('     actual:   ' + JSON.stringify(actual));
  }
}

const archive = (name) => path.resolve(archives, name);
const browser = await launchBrowser();
try {
  const page = await openPage(browser, pagePath);

  // Several at once, through the button reached by the keyboard; then every
  // line as the console's.
  {
    const rows = await page.pickByKeyboard(['v130.zkr', 'v140.zkr'].map(archive));
    // Each announcement clears the region and sets its text a moment later,
    // so an earlier one ("Converting v140.zkr") can still show for a moment
    // after the last archive ended: wait for the last one, then compare.
    await page.raw.waitForFunction(() =>
      document.getElementById('announce').textContent.startsWith('v140.zkr:'),
      {timeout: 5000}).catch(() => {});
    same(await page.raw.$eval('#announce', (box) =>
           [box.getAttribute('role'), box.getAttribute('aria-live'), box.textContent]),
         ['status', 'polite', 'v140.zkr: converted and checked.'],
         'the live region tells a screen reader how the last archive ended');
    for (const [name, row] of Object.entries(rows)) {
      same(row.state, 'ok', `${name}: converted and checked`);
      const download = await page.download(row);
      check(download !== null &&
            download.equals(fs.readFileSync(archive(name + '.v150'))),
            `${name}: the download is the builder's v150 archive, byte for byte`);
      same(await pageLines(page, row), consoleRun(consoleDir, archive(name)),
           `${name}: the lines are the console program's`);
      same(row.check, zkrinfoRun(consoleDir, ['--check'], archive(name + '.v150'), name),
           `${name}: the check's summary is zkrinfo --check's`);
    }
  }

  // Dropped, with enough records for the bar to move; then looked into.
  {
    const rows = await page.drop([archive('many.zkr')]);
    const row = rows['many.zkr'];
    same(row.state, 'ok', 'many.zkr: converted and checked');
    check(row.moves >= 10, `many.zkr: the bar moved (${row.moves} steps)`);
    const download = await page.download(row);
    check(download !== null &&
          download.equals(fs.readFileSync(archive('many.zkr.v150'))),
          'many.zkr: the download is the builder\'s v150 archive, byte for byte');
    await page.screenshot(path.join(artifacts, 'converted-light.png'));
    const listing = await page.lookInside(row);
    same(listing, zkrinfoRun(consoleDir, [], archive('many.zkr.v150'), 'many.zkr'),
         'many.zkr: "look inside" shows what zkrinfo lists');
    same(await page.audit(), [], 'light scheme: no WCAG A or AA fault that axe-core finds');
    await page.emulateDark();
    await page.screenshot(path.join(artifacts, 'converted-dark.png'));
    check(await page.backgroundIsDark(), 'the dark scheme darkens the page');
    same(await page.audit(), [], 'dark scheme: no WCAG A or AA fault that axe-core finds');
    await page.emulateLight();
  }

  // Bad input: the console program's lines, no download, and the next
  // archive still converts.
  {
    const bad = ['v150.zkr', 'truncated.zkr', 'empty.zkr', 'noise.zkr',
                 'note.zkr', 'v140.txt', 'UPPER.ZKR',
                 'cut\x1b[2K\rDone!\u009b8m.zkr'];
    const rows = await page.drop(bad.map(archive));
    for (const name of bad) {
      const row = rows[name];
      same(row.state, 'bad', `${name}: not converted`);
      check(!row.download, `${name}: no download offered`);
      const lines = await pageLines(page, row);
      same(lines, consoleRun(consoleDir, archive(name)),
           `${name}: the lines are the console program's`);
      const shown = [...lines.stdout, ...lines.stderr].join('\n');
      check(!/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/.test(shown),
            `${name}: no control character reaches the page`);
    }
    const after = await page.drop([archive('v140.zkr')]);
    same(after['v140.zkr'].state, 'ok', 'after the bad ones, the next archive converts');
    // A job that breaks the worker's script: the page reports it and starts
    // a fresh worker, which converts the next archive.
    const broken = await page.raw.evaluate(() => new Promise((resolve) => {
      const old = worker;
      send({type: 'convert', name: 'broken.zkr', blob: null}, (message) => {
        if (message.kind !== 'line')
          setTimeout(() => resolve([message.kind, worker !== old]));
      });
    }));
    same(broken, ['crashed', true],
         'a job that breaks the worker is reported, and a fresh worker started');
    const next = await page.drop([archive('v130.zkr')]);
    same(next['v130.zkr'].state, 'ok', 'after a broken worker, the next archive converts');
  }

  // A folder is explained, and an archive whose v150 form the format cannot
  // address gets the program's own words, before any work (a sparse file of
  // one v140 record just over 2 GiB long: nothing is written to the disk).
  {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-folder-'));
    fs.copyFileSync(archive('v140.zkr'), path.join(folder, 'inside.zkr'));
    const rows = await page.drop([folder]);
    const row = rows[path.basename(folder)];
    check(row && row.state === 'bad' && /is a folder/.test(row.text),
          'a dropped folder is explained');
    const huge = path.join(folder, 'huge.zkr');
    const dataSize = 0x7FFFFFC0;
    const head = Buffer.alloc(48 + 36);
    // version, sampleCount, idTableOffset, foleyCount, foleyTableOffset,
    // idCount; one 24-byte ID entry; the record's header and flag word.
    [0x140, 1, 24, 0, 0, 1].forEach((word, i) => head.writeUInt32LE(word, 4 * i));
    head.writeUInt32LE(0x10000000, 24);
    head.writeUInt32LE(48, 28);
    head.writeUInt32LE(36 + dataSize, 32);
    head.writeUInt32LE(110, 48 + 4);
    head.writeUInt32LE(dataSize, 48 + 8);
    head.writeUInt32LE(dataSize, 48 + 16);
    fs.writeFileSync(huge, head);
    fs.truncateSync(huge, head.length + dataSize);
    const hugeRow = (await page.drop([huge]))['huge.zkr'];
    // Run in place: a copy of the sparse file would write it out.
    const run = spawnSync(path.join(consoleDir, 'zkrupdate'), ['huge.zkr'],
                          {cwd: folder, input: '', encoding: 'utf8'});
    const said = run.stderr.split('\n').filter((line) => line !== '');
    check(hugeRow.state === 'bad' && said.length === 1 &&
          /too large to convert/.test(said[0]) &&
          hugeRow.lines.stderr.split('\n').includes(said[0]) && !hugeRow.download,
          'an archive past the format\'s limit gets the program\'s words, before any work');
    fs.rmSync(folder, {recursive: true});
  }

  // In place, in a folder: the original kept as NAME.bak, the converted
  // archive under NAME; an existing NAME.bak, an archive that does not
  // convert, and a write that fails each leave the folder's files as they
  // were.
  {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-in-place-'));
    const copy = (name, as = name) => {
      fs.copyFileSync(archive(name), path.join(folder, as));
      return path.join(folder, as);
    };
    const bytes = (name) => fs.readFileSync(archive(name));
    const {rows, files} = await page.convertInFolder(
        [copy('v140.zkr'), copy('noise.zkr'), copy('v130.zkr'),
         copy('v130.zkr', 'v130.zkr.bak')]);
    check(rows['v140.zkr'].state === 'ok' &&
          files['v140.zkr'].equals(bytes('v140.zkr.v150')) &&
          files['v140.zkr.bak'].equals(bytes('v140.zkr')),
          'in a folder: converted in place, the original kept as .bak');
    check(rows['noise.zkr'].state === 'bad' &&
          files['noise.zkr'].equals(bytes('noise.zkr')) &&
          !('noise.zkr.bak' in files),
          'in a folder: what does not convert is left alone');
    check(rows['v130.zkr'].state === 'bad' &&
          /v130\.zkr\.bak already exists/.test(rows['v130.zkr'].text) &&
          files['v130.zkr'].equals(bytes('v130.zkr')),
          'in a folder: an existing .bak stops the archive, which is left as it was');
    fs.rmSync(folder, {recursive: true});
    // Whichever of the two writes fails, the archive is still there as it
    // was.
    for (const failName of ['v140.zkr.bak', 'v140.zkr']) {
      const again = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-in-place-'));
      fs.copyFileSync(archive('v140.zkr'), path.join(again, 'v140.zkr'));
      const failed = await page.convertInFolder(
          [path.join(again, 'v140.zkr')], failName);
      check(failed.rows['v140.zkr'].state === 'bad' &&
            /the disk is full/.test(failed.rows['v140.zkr'].text) &&
            failed.files['v140.zkr'].equals(bytes('v140.zkr')),
            `in a folder: a failed write of ${failName} leaves the archive as it was`);
      fs.rmSync(again, {recursive: true});
    }
  }

  same(page.requests(), [], 'no request left the page after it loaded');
  same(page.errors(), [], 'no error in the page or its worker');
} finally {
  await browser.close();
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
