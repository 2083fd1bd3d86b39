// The web page's figures, measured (not a test): its size as a server sends it (gzip), the time
// from opening it to the sign-on on localhost, the processor time idle at the sign-on and with
// live video and sound, and the automatic operator's run in the page against the native one
// (processor time, one run each).
//
//   node measure.js --web build/web --korax build/default/host/korax
'use strict';
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const webDir = path.resolve(option('--web'));
const korax = path.resolve(option('--korax'));

function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    let seen = '';
    const look = (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      serverPid = server.pid;
    };
    server.stdout.on('data', look);
    server.stderr.on('data', look);
    server.on('exit', (code) => reject(new Error('the server stopped: ' + code)));
  });
}

// Processor seconds so far of this process's descendants but the server (the browser's
// processes), from /proc.
let serverPid = 0;
function browserCpu() {
  const parent = new Map(), seconds = new Map();
  const tick = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let stat;
    try { stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch (e) { continue; }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(pid), Number(f[1]));
    seconds.set(Number(pid), (Number(f[11]) + Number(f[12])) / tick);
  }
  let sum = 0;
  for (const [pid, s] of seconds) {
    if (pid === serverPid) continue;
    for (let p = parent.get(pid); p; p = parent.get(p))
      if (p === process.pid) { sum += s; break; }
  }
  return sum;
}

(async () => {
  let total = 0, totalGz = 0;
  for (const f of ['korax.wasm', 'korax.data', 'korax.js', 'korax-page.js', 'index.html', 'korax-page.css']) {
    const bytes = fs.readFileSync(path.join(webDir, f));
    const gz = zlib.gzipSync(bytes, { level: 6 }).length;
    total += bytes.length;
    totalGz += gz;
    console.log(`${f.padEnd(16)} ${(bytes.length / 1024).toFixed(0).padStart(6)} KiB, gzip ${(gz / 1024).toFixed(0).padStart(6)} KiB`);
  }
  console.log(`${'the page'.padEnd(16)} ${(total / 1024).toFixed(0).padStart(6)} KiB, gzip ${(totalGz / 1024).toFixed(0).padStart(6)} KiB`);

  const server = await serve(webDir);
  const browser = await chromium.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'] });
  const signOn = [];
  for (let i = 0; i < 3; ++i) {
    const page = await browser.newPage();
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => window.koraxPage && koraxPage.signOnAt !== null, null, { timeout: 60000 });
    signOn.push(await page.evaluate(() => koraxPage.signOnAt));  // ms from the navigation's start
    await page.close();
  }
  signOn.sort((a, b) => a - b);
  console.log(`sign-on after opening the page: ${signOn.map((t) => t.toFixed(0)).join(', ')} ms (median ${signOn[1].toFixed(0)})`);

  // The page idle at the sign-on: the renderer's main-thread task time over 5 s.
  {
    const page = await browser.newPage();
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => window.koraxPage && koraxPage.signOnAt !== null, null, { timeout: 60000 });
    await page.waitForTimeout(1000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const before = await busy();
    await page.waitForTimeout(5000);
    console.log(`idle at the sign-on: ${(((await busy()) - before) / 5 * 100).toFixed(1)} % of a core`);
    await page.close();
  }

  // Live video with sound: test 6 (Show Video) from the advanced mode's menu at wall-time
  // speed, sound on (a click). The renderer's main-thread task time, and the processor time of
  // every process of the browser, over 10 s of the test.
  {
    const page = await browser.newPage();
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => window.koraxPage && koraxPage.signOnAt !== null, null, { timeout: 60000 });
    await page.locator('#screen').click();
    const type = async (key) => {
      const n = await page.evaluate(() => koraxPage.keyWaits);
      await page.waitForFunction((k) => koraxPage.waitingForKey && koraxPage.keyWaits >= k && koraxPage.keys.length === 0,
                                 n, { timeout: 60000 });
      await page.locator('#screen').press(key);
      await page.waitForFunction((k) => koraxPage.keyWaits > k, n, { timeout: 60000 });
    };
    await type('Control+a');
    for (const key of ['Enter', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown']) await type(key);
    const n = await page.evaluate(() => koraxPage.keyWaits);
    await page.locator('#screen').press('Enter');  // test 6 runs some 30 s, then the menu again
    await page.waitForTimeout(3000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const before = await busy(), cpuBefore = browserCpu(), shownBefore = await page.evaluate(() => koraxPage.picturesShown);
    await page.waitForTimeout(10000);
    const main = ((await busy()) - before) / 10 * 100, all = (browserCpu() - cpuBefore) / 10 * 100;
    const frames = ((await page.evaluate(() => koraxPage.picturesShown)) - shownBefore) / 10;
    const still = await page.evaluate((k) => koraxPage.keyWaits === k && koraxPage.audio !== null, n);
    console.log(`live video with sound (test 6): ${main.toFixed(1)} % of a core on the page's thread, ` +
                `${all.toFixed(1)} % for all of the browser's processes, ${frames.toFixed(0)} pictures a second` +
                (still ? '' : ' (the test was not running throughout: not measured)'));
    await page.close();
  }

  // The operator's run, headless (no pauses to watch): the renderer's main-thread task time.
  const page = await browser.newPage();
  await page.goto(server.url + 'index.html?autostart=0&watch=0');
  await page.waitForFunction(() => window.koraxPage && koraxPage.ready);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await task();
  const t0 = Date.now();
  await page.evaluate(() => koraxPage.startOperator());
  const pageCpu = (await task()) - before, pageWall = (Date.now() - t0) / 1000;
  await browser.close();
  server.stop();

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korax-measure-'));
  const timing = spawnSync('/usr/bin/time', ['-f', '%U %S', korax, '--operator', 'auto', '--report', 'r.json'],
                           { cwd: scratch, encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] }).stderr;
  fs.rmSync(scratch, { recursive: true, force: true });
  const [user, sys] = timing.trim().split(/\s+/).slice(-2).map(Number);
  console.log(`the operator's run: page ${pageCpu.toFixed(2)} s processor (${pageWall.toFixed(2)} s wall), ` +
              `native ${(user + sys).toFixed(2)} s processor: ${(pageCpu / (user + sys)).toFixed(1)}×`);
})().catch((e) => { console.error(e); process.exit(1); });
