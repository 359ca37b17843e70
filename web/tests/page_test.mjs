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
  // line as the console's. Each has its row at once, in the order given,
  // waiting for its turn.
  {
    await page.raw.evaluate(() => {
      window.firstRows = null;
      const observer = new MutationObserver(() => {
        observer.disconnect();
        window.firstRows = Array.from(document.querySelectorAll('#jobs > li'),
            (item) => [item.querySelector('h2').textContent,
                       item.querySelector('.state').textContent]);
      });
      observer.observe(document.getElementById('jobs'), {childList: true});
    });
    const picked = ['v130.zkr', 'v140.zkr', 'noise.zkr', 'many.zkr', 'v150.zkr'];
    const rows = await page.pickByKeyboard(picked.map(archive));
    const firstRows = await page.raw.evaluate(() => window.firstRows);
    same(firstRows && firstRows.map(([name]) => name), picked,
         'five picked at once: each has its row at once, in the order given');
    same(firstRows && firstRows.slice(1).map(([, state]) => state),
         picked.slice(1).map(() => 'Waiting'), 'the later ones say "Waiting" until their turn');
    same(Object.values(rows).map((row) => row.name), picked,
         'the rows stay in the order given');
    delete rows['many.zkr'];
    delete rows['v150.zkr'];
    delete rows['noise.zkr'];
    // Each announcement clears the region and sets its text a moment later,
    // so an earlier one ("Converting v140.zkr") can still show for a moment
    // after the last archive ended: wait for the last one, then compare.
    await page.raw.waitForFunction(() =>
      document.getElementById('announce').textContent.startsWith('v150.zkr:'),
      {timeout: 5000}).catch(() => {});
    same(await page.raw.$eval('#announce', (box) =>
           [box.getAttribute('role'), box.getAttribute('aria-live'), box.textContent]),
         ['status', 'polite', 'v150.zkr: not converted. File is already v150! No need to update it!'],
         'the live region tells a screen reader how the last archive ended');
    for (const [name, row] of Object.entries(rows)) {
      same(row.state, 'ok', `${name}: converted and checked`);
      // Download is a button: Space starts it as well as a click.
      const key = name === 'v140.zkr' ? 'Space' : undefined;
      const download = await page.download(row, key);
      check(download !== null &&
            download.equals(fs.readFileSync(archive(name + '.v150'))),
            `${name}: the download${key ? ', by ' + key + ',' : ''} is the builder's v150 archive, byte for byte`);
      same(await pageLines(page, row), consoleRun(consoleDir, archive(name)),
           `${name}: the lines are the console program's`);
      same(row.check, zkrinfoRun(consoleDir, ['--check'], archive(name + '.v150'), name),
           `${name}: the check's summary is zkrinfo --check's`);
    }
  }

  // Dropped, with enough records for the bar to move; then looked into.
  // The bar, and the lines shown, after each change the worker's messages
  // make: a stage line shows with the bar where its part of the run
  // begins, and the bar fills over the whole run, the check included.
  {
    await page.raw.evaluate(() => {
      window.barSteps = [];
      const observer = new MutationObserver(() => {
        const item = document.querySelector('#jobs > li:last-child');
        const progress = item && item.querySelector('progress');
        if (!progress) return;
        window.barSteps.push({
          value: progress.value,
          lines: (item.querySelector('pre.lines').dataset.stdout || '').split('\n').filter((l) => l),
          checked: item.querySelector('pre.check') !== null,
          state: item.dataset.state,
        });
        if (item.dataset.state === 'ok' || item.dataset.state === 'bad') observer.disconnect();
      });
      observer.observe(document.getElementById('jobs'),
                       {childList: true, subtree: true, attributes: true, characterData: true});
    });
    const rows = await page.drop([archive('many.zkr')]);
    const row = rows['many.zkr'];
    same(row.state, 'ok', 'many.zkr: converted and checked');
    check(row.moves >= 10, `many.zkr: the bar moved (${row.moves} steps)`);
    const steps = await page.raw.evaluate(() => window.barSteps);
    const values = steps.map((step) => step.value);
    check(values.every((value, i) => i === 0 || value >= values[i - 1]),
          'many.zkr: the bar never goes back');
    const stageLines = consoleRun(consoleDir, archive('many.zkr')).stdout;
    const firstShown = stageLines.map((line) =>
      steps.findIndex((step) => step.lines.includes(line)));
    check(firstShown.every((at, i) => at >= 0 && (i === 0 || at > firstShown[i - 1])),
          `many.zkr: each of the ${stageLines.length} stage lines shows on its own, in order`);
    const at = (line) => steps[firstShown[stageLines.indexOf(line)]].value;
    const bodyStart = at('Updating Sound Samples (HWL files)...');
    const assembly = at('Writing updated ZKR Header...');
    const done = at('Done! ZKR file has been updated to latest version.');
    const checkSteps = values.filter((value, i) => steps[i].checked || i > firstShown.at(-1));
    check(bodyStart < 0.01 && values.some((value) => value > 0.1 && value < assembly),
          `many.zkr: the bar is empty as the body pass starts and fills with it (${bodyStart})`);
    check(assembly < done && done < 1,
          `many.zkr: the header and ID table have their share, and the check its own (${assembly}, ${done})`);
    check(values.some((value) => value > done && value < 1) && values.at(-1) === 1,
          `many.zkr: the bar moves while the check runs, and ends full (${checkSteps.length} steps after "Done!")`);
    // A name on a generic element, as a <pre> is, is one ARIA prohibits:
    // screen readers need not say it.
    const named = (names, name) => names.some((found) =>
      found.endsWith(': ' + name) && !/^(generic|none|presentation):/.test(found));
    const names = await page.accessibleNames();
    for (const name of ['Messages for many.zkr', 'Check of the converted many.zkr'])
      check(named(names, name), `the accessibility tree names the box "${name}"`);
    const download = await page.download(row);
    check(download !== null &&
          download.equals(fs.readFileSync(archive('many.zkr.v150'))),
          'many.zkr: the download is the builder\'s v150 archive, byte for byte');
    await page.screenshot(path.join(artifacts, 'converted-light.png'));
    const listing = await page.lookInside(row);
    same(listing, zkrinfoRun(consoleDir, [], archive('many.zkr.v150'), 'many.zkr'),
         'many.zkr: "look inside" shows what zkrinfo lists');
    check(named(await page.accessibleNames(), 'What zkrinfo lists for the result'),
          'the accessibility tree names the box of "look inside"');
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
    const rows = await page.drop([archive('v130.zkr'), folder, archive('v140.zkr')]);
    const row = rows[path.basename(folder)];
    check(row && row.state === 'bad' && /is a folder/.test(row.text),
          'a dropped folder is explained');
    same(Object.values(rows).sort((a, b) => a.index - b.index).map((r) => r.name),
         ['v130.zkr', path.basename(folder), 'v140.zkr'],
         'a dropped folder\'s row keeps its place among the files dropped with it');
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
         copy('v130.zkr', 'v130.zkr.bak'), copy('UPPER.ZKR')]);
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
          rows['v130.zkr'].lines.stdout === '' &&
          files['v130.zkr'].equals(bytes('v130.zkr')),
          'in a folder: an existing .bak stops the archive before any work, and it is left as it was');
    same(rows['UPPER.ZKR'] && await pageLines(page, rows['UPPER.ZKR']),
         consoleRun(consoleDir, archive('UPPER.ZKR')),
         'in a folder: UPPER.ZKR has its row, with the program\'s warning');
    check(files['UPPER.ZKR'].equals(bytes('UPPER.ZKR')) && !('UPPER.ZKR.bak' in files),
          'in a folder: UPPER.ZKR is left as it was');
    fs.rmSync(folder, {recursive: true});

    // A folder without an archive says so where it is seen; one with only
    // an upper-case name has an archive, and says so of that one.
    const other = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-in-place-'));
    fs.copyFileSync(archive('v140.txt'), path.join(other, 'v140.txt'));
    const none = await page.convertInFolder([path.join(other, 'v140.txt')]);
    check(none.rows.music && none.rows.music.state === 'bad' &&
          /holds no \.zkr archives/.test(none.rows.music.text),
          'in a folder without an archive: the page says so in a row of its own');
    fs.copyFileSync(archive('UPPER.ZKR'), path.join(other, 'UPPER.ZKR'));
    const upper = await page.convertInFolder([path.join(other, 'UPPER.ZKR')]);
    same(Object.keys(upper.rows), ['UPPER.ZKR'],
         'in a folder of only UPPER.ZKR: its row, and no "no archives"');
    fs.rmSync(other, {recursive: true});

    // The picker: the user's cancel shows nothing, any other failure its
    // reason.
    const before = await page.raw.$$eval('#jobs > li', (items) => items.length);
    await page.convertInFolder([], {pickerError: {name: 'AbortError', message: 'The user aborted a request.'}, rows: 0});
    same(await page.raw.$$eval('#jobs > li', (items) => items.length), before,
         'in a folder: closing the picker adds nothing');
    const refused = await page.convertInFolder([], {
      pickerError: {name: 'SecurityError', message: 'This folder holds system files.'}});
    const refusedRow = Object.values(refused.rows)[0];
    check(refusedRow && refusedRow.state === 'bad' &&
          /This folder holds system files\./.test(refusedRow.text),
          'in a folder: a picker that fails shows its reason');
    // Whichever of the two writes fails, the archive is still there as it
    // was.
    for (const failName of ['v140.zkr.bak', 'v140.zkr']) {
      const again = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-in-place-'));
      fs.copyFileSync(archive('v140.zkr'), path.join(again, 'v140.zkr'));
      const failed = await page.convertInFolder(
          [path.join(again, 'v140.zkr')], {failName});
      check(failed.rows['v140.zkr'].state === 'bad' &&
            /the disk is full/.test(failed.rows['v140.zkr'].text) &&
            failed.files['v140.zkr'].equals(bytes('v140.zkr')),
            `in a folder: a failed write of ${failName} leaves the archive as it was`);
      fs.rmSync(again, {recursive: true});
    }
  }

  // Where the browser has folder mode, the note on renamed downloads points
  // to it.
  same(await page.raw.evaluate(() => [
    document.getElementById('folder').hidden,
    document.getElementById('folder-note').hidden,
    document.getElementById('no-folder').hidden,
    /under\s+another,\s+such\s+as/.test(document.getElementById('where').textContent),
    /“Convert in a folder” avoids\s+that/.test(document.getElementById('folder-note').textContent),
  ]), [false, false, true, true, true],
       'the page says a download may be renamed, and points to "Convert in a folder"');

  same(page.requests(), [], 'no request left the page after it loaded');
  same(page.errors(), [], 'no error in the page or its worker');
} finally {
  await browser.close();
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
