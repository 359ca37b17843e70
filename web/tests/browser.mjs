// Debian's Chromium, driven through puppeteer-core, and the console programs
// the page is compared with.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {createRequire} from 'node:module';
import puppeteer from 'puppeteer-core';

const axeSource = fs.readFileSync(
    createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const CHROMIUM = process.env.ZKR_CHROMIUM || '/usr/bin/chromium';
// Waits long enough for the 300 MiB archive of the speed test.
const LONG = Number(process.env.ZKR_WAIT_SECONDS || 900) * 1000;

export async function launchBrowser() {
  // A fresh profile each time, and nothing that would reach the network on
  // its own: the machine has none, and a test must not depend on it.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: false,  // the flag is given below, as Debian's build wants it
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
           '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`],
    defaultViewport: {width: 1000, height: 900},
    protocolTimeout: LONG,
  });
  const close = browser.close.bind(browser);
  browser.zkrFolders = [profile];  // removed with the browser
  browser.close = async () => {
    await close();
    for (const folder of browser.zkrFolders)
      fs.rmSync(folder, {recursive: true, force: true});
  };
  return browser;
}

// The page, opened from the disk, with what the tests need to drive it.
export async function openPage(browser, pagePath) {
  const page = await browser.newPage();
  const pageUrl = pathToFileURL(path.resolve(pagePath)).href;
  const requests = [];
  const errors = [];
  // A data: URL in a message can be megabytes long.
  const noteError = (text) => errors.push(text.length > 300 ? text.slice(0, 300) + '…' : text);
  let loaded = false;
  page.on('request', (request) => {
    const url = request.url();
    // The page itself, and the worker made from its own text.
    if (!loaded && url === pageUrl) return;
    if (url.startsWith('blob:') || url.startsWith('data:')) return;
    requests.push(url);
  });
  page.on('pageerror', (error) => noteError(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') noteError(message.text());
  });
  // The worker's own log: what its content security policy blocked, and
  // its other errors, which are not console calls. Enabling the log sends
  // what it holds already, so nothing logged at the worker's start is lost.
  page.on('workercreated', (worker) => {
    worker.client.on('Log.entryAdded', ({entry}) => {
      if (entry.level === 'error') noteError(`worker (${entry.source}): ${entry.text}`);
    });
    worker.client.send('Log.enable').catch(() => {});
  });
  // A violation of the page's policy, whether or not the browser logs it.
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`blocked by ${event.violatedDirective}: ${event.blockedURI}`);
    });
  });

  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-downloads-'));
  browser.zkrFolders.push(downloads);
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     {behavior: 'allowAndName', downloadPath: downloads,
                      eventsEnabled: true});
  const names = new Map();
  const finished = new Map();
  session.on('Browser.downloadWillBegin',
             (event) => names.set(event.guid, event.suggestedFilename));
  session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed' || event.state === 'canceled')
      finished.set(event.guid, event.state);
  });

  await page.goto(pageUrl, {waitUntil: 'load'});
  loaded = true;

  // Rows that the next action adds, once each has ended.
  async function rowsAfter(action, count) {
    const before = await page.$$eval('#jobs > li', (rows) => rows.length);
    await action();
    await page.waitForFunction((total) => {
      const rows = document.querySelectorAll('#jobs > li');
      if (rows.length < total) return false;
      return Array.from(rows).every(
          (row) => row.dataset.state === 'ok' || row.dataset.state === 'bad');
    }, {timeout: LONG, polling: 100}, before + count);
    const rows = await page.$$eval('#jobs > li', (items, first) =>
      items.slice(first).map((item, i) => {
        const lines = item.querySelector('pre');
        const check = item.querySelector('pre.check');
        const progress = item.querySelector('progress');
        return {
          index: first + i,
          name: item.querySelector('h2').textContent,
          state: item.dataset.state,
          text: item.textContent,
          moves: progress ? Number(progress.dataset.moves || 0) : 0,
          download: item.querySelector('button.download') !== null,
          seconds: Number(item.dataset.seconds || 0),
          lines: {stdout: lines.dataset.stdout || '', stderr: lines.dataset.stderr || ''},
          check: check ? {stdout: split(check.dataset.stdout),
                          stderr: split(check.dataset.stderr)} : null,
        };
        function split(text) {
          return (text || '').split('\n').filter((line) => line !== '');
        }
      }), before);
    return Object.fromEntries(rows.map((row) => [row.name, row]));
  }

  return {
    raw: page,
    requests: () => requests.slice(),
    errors: () => errors.slice(),
    pick: (paths) => rowsAfter(async () => {
      const [chooser] = await Promise.all([page.waitForFileChooser(),
                                           page.click('#pick')]);
      await chooser.accept(paths);
    }, paths.length),
    // The same with the keyboard alone: Tab from the top of the page to the
    // button, then Enter. Fails if Tab never reaches it.
    pickByKeyboard: (paths) => rowsAfter(async () => {
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      for (let presses = 0; ; ++presses) {
        if (presses === 10) throw new Error('Tab does not reach "Choose archives"');
        await page.keyboard.press('Tab');
        if (await page.evaluate(() => document.activeElement.id) === 'pick') break;
      }
      // A key press is quicker than a click: the chooser's interception
      // must be on before it, which a round trip on the same session makes
      // sure of.
      const chooser = page.waitForFileChooser();
      await page.evaluate(() => 0);
      await page.keyboard.press('Enter');
      await (await chooser).accept(paths);
    }, paths.length),
    drop: (paths) => rowsAfter(async () => {
      // As a user's drag: it enters the page, moves over the drop zone,
      // and is let go there.
      const zone = await page.$('#drop');
      await zone.scrollIntoView();
      const at = await zone.clickablePoint();
      const data = {items: [], files: paths, dragOperationsMask: 1};
      await page.mouse.dragEnter(at, data);
      await page.mouse.dragOver(at, data);
      await page.mouse.drop(at, data);
    }, paths.length),
    // "Convert in a folder", on a folder of these files that the page sees
    // through a stand-in for the browser's directory handle, which keeps
    // what is written in memory; a write of `failName` fails, and
    // `pickerError` ({name, message}) is what the picker throws instead of
    // giving the folder. Resolves to the rows, waiting for `rows` of them
    // (by default one per archive, or the one that says there is none), and
    // the folder's files afterwards, as bytes.
    convertInFolder: async (paths, {failName = '', pickerError = null, rows: count} = {}) => {
      const [chooser] = await Promise.all([
        page.waitForFileChooser(),
        page.evaluate(() => {
          const input = document.createElement('input');
          input.type = 'file';
          input.multiple = true;
          input.id = 'test-folder-files';
          input.hidden = true;
          document.body.append(input);
          input.click();
        }),
      ]);
      await chooser.accept(paths);
      await page.evaluate((failName, pickerError) => {
        const input = document.getElementById('test-folder-files');
        const store = new Map(Array.from(input.files).map((f) => [f.name, f]));
        input.remove();
        window.testFolder = store;
        const handle = (name) => ({
          kind: 'file',
          getFile: async () => store.get(name),
          createWritable: async () => {
            const parts = [];
            return {
              write: async (blob) => {
                if (name === failName) throw new Error('the disk is full');
                parts.push(blob);
              },
              // As the browser does: the file changes only on close.
              close: async () => store.set(name, new File(parts, name)),
              abort: async () => {},
            };
          },
        });
        const folder = {
          kind: 'directory',
          name: 'music',
          async *entries() {
            for (const name of Array.from(store.keys())) yield [name, handle(name)];
          },
          async getFileHandle(name, options) {
            if (!store.has(name) && !(options && options.create))
              throw new DOMException(name + ' not found', 'NotFoundError');
            return handle(name);
          },
        };
        window.showDirectoryPicker = async () => {
          if (pickerError) throw new DOMException(pickerError.message, pickerError.name);
          return folder;
        };
      }, failName, pickerError);
      if (count === undefined)
        count = Math.max(1, paths.filter((p) => /\.zkr$/i.test(p)).length);
      const rows = await rowsAfter(() => page.click('#folder'), count);
      const files = await page.evaluate(async () => {
        const out = {};
        for (const [name, file] of window.testFolder) {
          const bytes = new Uint8Array(await file.arrayBuffer());
          let text = '';
          for (const byte of bytes) text += String.fromCharCode(byte);
          out[name] = btoa(text);
        }
        return out;
      });
      return {rows, files: Object.fromEntries(Object.entries(files).map(
          ([name, base64]) => [name, Buffer.from(base64, 'base64')]))};
    },
    // The downloaded bytes of a row's converted archive, or null: the
    // button clicked, or given the focus and `key` pressed.
    download: async (row, key) => {
      const button = await page.$(`#jobs > li:nth-child(${row.index + 1}) button.download`);
      if (!button) return null;
      const known = new Set(finished.keys());
      if (key) {
        await button.focus();
        await page.keyboard.press(key);
      } else {
        await button.click();
      }
      const deadline = Date.now() + (key ? 60000 : LONG);
      for (;;) {
        const guid = [...finished.keys()].find((key) => !known.has(key));
        if (guid) {
          if (finished.get(guid) !== 'completed' || names.get(guid) !== row.name)
            return null;
          const bytes = fs.readFileSync(path.join(downloads, guid));
          fs.rmSync(path.join(downloads, guid));
          return bytes;
        }
        if (Date.now() > deadline) return null;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    lookInside: async (row) => {
      const item = `#jobs > li:nth-child(${row.index + 1})`;
      await page.click(`${item} .actions button[aria-expanded]`);
      await page.waitForSelector(`${item} pre.listing[data-filled]`);
      return page.$eval(`${item} pre.listing`, (pre) => ({
        stdout: (pre.dataset.stdout || '').split('\n').filter((l) => l !== ''),
        stderr: (pre.dataset.stderr || '').split('\n').filter((l) => l !== ''),
      }));
    },
    // The roles and names of the accessibility tree, as "role: name".
    accessibleNames: async () => {
      const names = [];
      const walk = (node) => {
        if (node.name) names.push(`${node.role}: ${node.name}`);
        for (const child of node.children || []) walk(child);
      };
      walk(await page.accessibility.snapshot({interestingOnly: false}));
      return names;
    },
    // What axe-core finds against WCAG 2 A and AA in the page as it is now.
    audit: async () => {
      await page.evaluate(axeSource);
      return page.evaluate(async () => {
        const result = await axe.run(document,
            {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']});
        return result.violations.map((v) =>
          `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
    },
    screenshot: (file) => page.screenshot({path: file, fullPage: true}),
    emulateDark: () => page.emulateMediaFeatures(
        [{name: 'prefers-color-scheme', value: 'dark'}]),
    emulateLight: () => page.emulateMediaFeatures(
        [{name: 'prefers-color-scheme', value: 'light'}]),
    backgroundIsDark: () => page.evaluate(() => {
      const [r, g, b] = getComputedStyle(document.body).backgroundColor
          .match(/\d+/g).map(Number);
      return r + g + b < 3 * 64;
    }),
  };
}

// What the page showed for a row, line by line, per stream.
export async function pageLines(page, row) {
  return {stdout: row.lines.stdout.split('\n').filter((l) => l !== ''),
          stderr: row.lines.stderr.split('\n').filter((l) => l !== '')};
}

// Runs a console program on a copy of `file` named `name`, in a folder of
// its own, with the name as its argument, as the page's worker does.
function runBeside(program, args, file, name) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkr-console-'));
  try {
    fs.copyFileSync(file, path.join(folder, name));
    const run = spawnSync(program, [...args, name],
                          {cwd: folder, input: '', encoding: 'utf8'});
    return {stdout: run.stdout, stderr: run.stderr, status: run.status};
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

const lines = (text) => text.split('\n').filter((line) => line !== '');

// zkrupdate's lines for this file, without the prompt that waits for the
// enter key (its line ended, as input is at its end): a page has no console
// to keep open.
export function consoleRun(consoleDir, file, name = path.basename(file)) {
  const run = runBeside(path.join(consoleDir, 'zkrupdate'), [], file, name);
  const stdout = lines(run.stdout.replace(/ ?Press \[enter key\] to exit\.\n?$/, ''));
  return {stdout, stderr: lines(run.stderr)};
}

export function zkrinfoRun(consoleDir, args, file, name) {
  const run = runBeside(path.join(consoleDir, 'zkrinfo'), args, file, name);
  return {stdout: lines(run.stdout), stderr: lines(run.stderr)};
}
