// How much memory the browser takes to convert one archive on the page:
// the sum of the proportional set sizes (PSS, from /proc/PID/smaps_rollup)
// of all the browser's processes, sampled every 100 ms, over the idle
// page's. A benchmark: it prints figures and holds nothing to them.
//
//   node memory.mjs chromium|firefox PAGE ARCHIVE [EXPECTED_V150]
//
// Chromium: the archive is dropped, and once converted, downloaded (and
// compared with EXPECTED_V150 if given); the peaks of both are printed, and
// what stays once the row is gone. Firefox: the archive is picked; the
// conversion's peak is printed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';
import {launchBrowser, openPage} from './browser.mjs';

const [which, pagePath, archive, expected] = process.argv.slice(2);
if (!archive || !['chromium', 'firefox'].includes(which)) {
  console.error('usage: node memory.mjs chromium|firefox PAGE ARCHIVE [EXPECTED_V150]');
  process.exit(2);
}
const MiB = 1024 * 1024;

// The process and all its descendants.
function tree(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch (error) { /* gone meanwhile */ }
  }
  const all = [];
  for (const pending = [root]; pending.length > 0;) {
    const pid = pending.pop();
    all.push(pid);
    pending.push(...(children.get(pid) || []));
  }
  return all;
}

function memory(root) {
  let pss = 0;
  let rss = 0;
  const each = {};
  for (const pid of tree(root)) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const one = Number(/^Pss:\s+(\d+)/m.exec(text)[1]) * 1024;
      pss += one;
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]) * 1024;
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = /--type=([a-z-]+)/.exec(command) || /\0(tab|socket|rdd|utility|gpu|forkserver)\0?$/.exec(command);
      const name = type ? type[1] : 'main';
      each[name] = (each[name] || 0) + one;
    } catch (error) { /* gone meanwhile */ }
  }
  return {pss, rss, each};
}

// Samples while `action` runs: the peak PSS and RSS.
async function peakDuring(root, action) {
  const peak = {pss: 0, rss: 0};
  const sample = () => {
    const now = memory(root);
    if (now.pss > peak.pss) peak.each = now.each;
    peak.pss = Math.max(peak.pss, now.pss);
    peak.rss = Math.max(peak.rss, now.rss);
  };
  sample();
  const timer = setInterval(sample, 100);
  try {
    const value = await action();
    sample();
    return {peak, value};
  } finally {
    clearInterval(timer);
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 2000));
const show = (label, value, idle) =>
  console.log(`${label}: PSS ${(value.pss / MiB).toFixed(0)} MiB ` +
              `(+${((value.pss - idle.pss) / MiB).toFixed(0)}), RSS ` +
              `${(value.rss / MiB).toFixed(0)} MiB (+${((value.rss - idle.rss) / MiB).toFixed(0)})` +
              (process.env.ZKR_MEMORY_EACH ? ' ' + JSON.stringify(Object.fromEntries(
                  Object.entries(value.each || {}).map(([k, v]) => [k, Math.round(v / MiB)]))) : ''));

const size = fs.statSync(archive).size;
console.log(`${which}: ${path.basename(archive)}, ${(size / MiB).toFixed(0)} MiB`);
const rowDone = () => {
  const rows = document.querySelectorAll('#jobs > li');
  return rows.length > 0 && Array.from(rows).every(
      (row) => row.dataset.state === 'ok' || row.dataset.state === 'bad');
};

if (which === 'chromium') {
  const browser = await launchBrowser();
  try {
    const root = browser.process().pid;
    const page = await openPage(browser, pagePath);
    await settle();
    const idle = memory(root);
    show('idle page', idle, idle);
    const converted = await peakDuring(root, () => page.drop([archive]));
    const row = Object.values(converted.value)[0];
    console.log(`converted: ${row.state}, the worker's conversion ${row.seconds.toFixed(2)} s`);
    show('peak while converting', converted.peak, idle);
    await settle();
    show('with the result offered', memory(root), idle);
    const downloaded = await peakDuring(root, () => page.download(row));
    const bytes = downloaded.value;
    console.log('downloaded: ' + (bytes === null ? 'FAILED'
        : expected ? (bytes.equals(fs.readFileSync(expected)) ? 'the v150 archive' : 'WRONG BYTES')
        : `${bytes.length} bytes`));
    show('peak while downloading', downloaded.peak, idle);
    await page.raw.evaluate(() => {
      for (const item of document.querySelectorAll('#jobs > li')) item.remove();
    });
    await page.raw.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
    await settle();
    show('once the row is gone', memory(root), idle);
  } finally {
    await browser.close();
  }
} else {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.ZKR_FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    protocolTimeout: 900000,
  });
  try {
    const root = browser.process().pid;
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.resolve(pagePath)).href);
    await settle();
    const idle = memory(root);
    show('idle page', idle, idle);
    const converted = await peakDuring(root, async () => {
      const input = await page.$('#files');
      await input.uploadFile(archive);
      await page.waitForFunction(rowDone, {timeout: 900000, polling: 200});
      return page.$eval('#jobs > li', (item) =>
        ({state: item.dataset.state, seconds: Number(item.dataset.seconds)}));
    });
    console.log(`converted: ${converted.value.state}, the worker's conversion ` +
                `${converted.value.seconds.toFixed(2)} s`);
    show('peak while converting', converted.peak, idle);
    await settle();
    show('with the result offered', memory(root), idle);
    await new Promise((resolve) => setTimeout(resolve, 15000));
    show('15 s later', memory(root), idle);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}
