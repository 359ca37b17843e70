// The page beside the console program on one large archive: both convert
// the same 300 MiB v140 archive (a benchmark workload, written with the v150
// archive it must give), dropped on the page; the page's download is
// compared with that byte for byte, and the page's time is held to at most
// four times the program's.
//
//   node speed.mjs PAGE MAKE_BENCH_ARCHIVE CONSOLE_DIR WORK_DIR [MiB]
//
// A wrong or missing result fails. The ratio is a benchmark figure: it is
// printed beside its target, and fails the run only with ZKR_SPEED_HOLD=1,
// since a test suite's verdict cannot rest on the speed of a busy machine.
//
// MAKE_BENCH_ARCHIVE is the wasm build's make-bench-archive.js, run by node,
// or a native build's make-bench-archive (quicker for a 1 GiB archive).
// Each side converts three times and its median counts, since the machine
// may be busy with other work. The times are of the conversion alone, as each front end measures it: the
// console program's run, and the worker's call into the core (the page then
// checks the result and hands it over, which is reported apart).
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
const MAX_RATIO = 4;
// The programs run in folders of their own.
const consoleDir = path.resolve(consoleGiven);
fs.mkdirSync(work, {recursive: true});
const source = path.join(work, 'speed.zkr');
const expected = path.join(work, 'speed.zkr.v150');

// Records of 4 KiB, one in four of format code 100, one sound ID each.
const records = Math.round(Number(mebibytes) * 1024 * 1024 / 4096);
if (!fs.existsSync(expected)) {
  const args = [source, expected, String(records), '4096', String(records),
                '4', 'ordered'];
  if (makeBench.endsWith('.js'))
    execFileSync('node', [makeBench, ...args], {stdio: 'inherit'});
  else
    execFileSync(makeBench, args, {stdio: 'inherit'});
}
const size = fs.statSync(source).size;

const RUNS = Number(process.env.ZKR_SPEED_RUNS || 3);
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

// The console program, on a copy in a folder of its own.
const consoleTimes = [];
let consoleOk = true;
for (let run = 0; run < RUNS; ++run) {
  const folder = path.join(work, 'console');
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder);
  fs.copyFileSync(source, path.join(folder, 'speed.zkr'));
  const started = process.hrtime.bigint();
  const result = spawnSync(path.join(consoleDir, 'zkrupdate'), ['speed.zkr'],
                           {cwd: folder, input: '', encoding: 'utf8'});
  consoleTimes.push(Number(process.hrtime.bigint() - started) / 1e9);
  if (run === 0)
    consoleOk = result.status === 0 &&
        fs.readFileSync(path.join(folder, 'speed.zkr'))
            .equals(fs.readFileSync(expected));
  fs.rmSync(folder, {recursive: true, force: true});
}
const consoleSeconds = median(consoleTimes);

const browser = await launchBrowser();
const pageTimes = [];
const wholeTimes = [];
let pageOk = true;
try {
  const page = await openPage(browser, pagePath);
  for (let run = 0; run < RUNS; ++run) {
    const started = process.hrtime.bigint();
    const row = (await page.drop([source]))['speed.zkr'];
    wholeTimes.push(Number(process.hrtime.bigint() - started) / 1e9);
    pageTimes.push(row.seconds);
    if (run === 0) {
      const download = row.state === 'ok' ? await page.download(row) : null;
      pageOk = download !== null && download.equals(fs.readFileSync(expected));
    } else {
      pageOk = pageOk && row.state === 'ok';
    }
  }
  if (page.requests().length !== 0) {
    console.log('requests left the page: ' + page.requests().join(', '));
    pageOk = false;
  }
} finally {
  await browser.close();
}
const pageSeconds = median(pageTimes);
const wholeSeconds = median(wholeTimes);

const ratio = pageSeconds / consoleSeconds;
const mib = (size / 1048576).toFixed(0);
console.log(`archive: ${mib} MiB (${size} bytes)`);
const list = (times) => times.map((t) => t.toFixed(2)).join(', ');
console.log(`runs: console ${list(consoleTimes)} s; page ${list(pageTimes)} s`);
console.log(`console program: ${consoleSeconds.toFixed(2)} s` +
            (consoleOk ? '' : ' (WRONG RESULT)'));
console.log(`page, conversion in the worker: ${pageSeconds.toFixed(2)} s` +
            (pageOk ? '' : ' (WRONG OR MISSING DOWNLOAD)'));
console.log(`page, from the pick to the offered download (with the check): ` +
            `${wholeSeconds.toFixed(2)} s`);
const ratioMet = ratio <= MAX_RATIO;
console.log(`ratio page / console: ${ratio.toFixed(2)} (target at most ` +
            `${MAX_RATIO}: ${ratioMet ? 'met' : 'MISSED'})`);
const hold = process.env.ZKR_SPEED_HOLD === '1';
const ok = consoleOk && pageOk && (ratioMet || !hold);
console.log(ok ? 'passed' : 'FAILED');
process.exit(ok ? 0 : 1);
