// The page beside the console program, by record size: for each size, a
// v140 archive of about 300 MiB (a benchmark workload, written with the
// v150 archive it must give, one record in four of format code 100) is
// converted by the console program and dropped on the page, one after the
// other, three times each. The page's first download of each is compared
// with the v150 archive byte for byte.
//
//   node speed.mjs PAGE MAKE_BENCH_ARCHIVE CONSOLE_DIR WORK_DIR [MiB]
//
// The page's time runs from the drop to the row that says "Converted and
// checked", with its download ready; the program's is its whole run. Each
// ratio of the medians is printed beside the target of 1.5. A wrong or
// missing result fails the run, and with ZKR_SPEED_HOLD=1 so does a ratio
// above 2, which a test suite cannot hold a busy machine to by default.
// The worker's own time for the conversion alone is printed too.
//
// MAKE_BENCH_ARCHIVE is the wasm build's make-bench-archive.js, run by node,
// or a native build's make-bench-archive (quicker). ZKR_SPEED_SIZES picks
// record sizes in bytes (comma-separated); ZKR_SPEED_RUNS the runs a side.
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {launchBrowser, openPage} from './browser.mjs';

const [pagePath, makeBench, consoleGiven, work, mebibytes = '300'] =
    process.argv.slice(2);
if (!work) {
  console.error('usage: node speed.mjs PAGE MAKE_BENCH_ARCHIVE CONSOLE_DIR WORK_DIR [MiB]');
  process.exit(2);
}
const TARGET = 1.5;
const FAIL_ABOVE = 2;
const KiB = 1024;
const SIZES = (process.env.ZKR_SPEED_SIZES ||
               `${4 * KiB},${64 * KiB},${77 * KiB},${256 * KiB},${1024 * KiB}`)
                  .split(',').map(Number);
const RUNS = Number(process.env.ZKR_SPEED_RUNS || 3);
const consoleDir = path.resolve(consoleGiven);
fs.mkdirSync(work, {recursive: true});
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const list = (times) => times.map((t) => t.toFixed(2)).join(', ');

// One archive a size, made once.
function workload(dataBytes) {
  const source = path.join(work, `speed-${dataBytes}.zkr`);
  const expected = source + '.v150';
  const records = Math.round(Number(mebibytes) * 1024 * 1024 / dataBytes);
  if (!fs.existsSync(expected)) {
    const args = [source, expected, String(records), String(dataBytes),
                  String(records), '4', 'ordered'];
    if (makeBench.endsWith('.js'))
      execFileSync('node', [makeBench, ...args], {stdio: 'inherit'});
    else
      execFileSync(makeBench, args, {stdio: 'inherit'});
  }
  return {source, expected, records};
}

// The console program on a fresh copy, in a folder of its own, named as the
// page names it.
function consoleRun(source, expected, compare) {
  const folder = path.join(work, 'console');
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder);
  fs.copyFileSync(source, path.join(folder, 'speed.zkr'));
  const started = process.hrtime.bigint();
  const result = spawnSync(path.join(consoleDir, 'zkrupdate'), ['speed.zkr'],
                           {cwd: folder, input: '', encoding: 'utf8'});
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const ok = result.status === 0 && (!compare ||
      fs.readFileSync(path.join(folder, 'speed.zkr')).equals(fs.readFileSync(expected)));
  fs.rmSync(folder, {recursive: true, force: true});
  return {seconds, ok};
}

const hold = process.env.ZKR_SPEED_HOLD === '1';
let ok = true;
const table = [];
const browser = await launchBrowser();
try {
  const page = await openPage(browser, pagePath);
  for (const dataBytes of SIZES) {
    const {source, expected, records} = workload(dataBytes);
    const consoleTimes = [];
    const pageTimes = [];
    const workerTimes = [];
    for (let run = 0; run < RUNS; ++run) {
      const program = consoleRun(source, expected, run === 0);
      consoleTimes.push(program.seconds);
      if (!program.ok) {
        console.log(`${dataBytes}: the console program's result is WRONG`);
        ok = false;
      }
      const started = process.hrtime.bigint();
      const row = Object.values(await page.drop([source]))[0];
      pageTimes.push(Number(process.hrtime.bigint() - started) / 1e9);
      workerTimes.push(row.seconds);
      const right = row.state === 'ok' && (run > 0 ||
          (await page.download(row) || Buffer.alloc(0)).equals(fs.readFileSync(expected)));
      if (!right) {
        console.log(`${dataBytes}: the page's download is WRONG OR MISSING`);
        ok = false;
      }
      // Rows stay on the page: a hundred of them would slow its polling.
      await page.raw.evaluate(() => {
        for (const item of document.querySelectorAll('#jobs > li')) item.remove();
      });
    }
    const ratio = median(pageTimes) / median(consoleTimes);
    const size = fs.statSync(source).size;
    table.push({dataBytes, records, size, ratio, consoleTimes, pageTimes, workerTimes});
    console.log(`records of ${dataBytes / KiB} KiB (${records}, ` +
                `${(size / 1048576).toFixed(0)} MiB): console ${list(consoleTimes)} s; ` +
                `page ${list(pageTimes)} s (worker's conversion ${list(workerTimes)} s); ` +
                `ratio ${ratio.toFixed(2)}`);
    if (hold && ratio > FAIL_ABOVE) ok = false;
  }
  if (page.requests().length !== 0) {
    console.log('requests left the page: ' + page.requests().join(', '));
    ok = false;
  }
} finally {
  await browser.close();
}

console.log(`\n| record | console (median) | page (median) | page / console |`);
console.log(`|---|---|---|---|`);
for (const row of table)
  console.log(`| ${row.dataBytes / KiB} KiB | ${median(row.consoleTimes).toFixed(2)} s | ` +
              `${median(row.pageTimes).toFixed(2)} s | ${row.ratio.toFixed(2)} |`);
const missed = table.filter((row) => row.ratio > TARGET).length;
console.log(`target at most ${TARGET}: ${missed === 0 ? 'met' : `MISSED for ${missed} of ${table.length} sizes`}` +
            (hold ? `; held to at most ${FAIL_ABOVE}` : ''));
console.log(ok ? 'passed' : 'FAILED');
process.exit(ok ? 0 : 1);
