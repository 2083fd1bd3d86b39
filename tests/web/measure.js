// The web page's figures, measured (not a test): its size as a server sends it (gzip), the time
// from opening it to the sign-on on localhost, and the automatic operator's run in the page
// against the native one (processor time, one run each).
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
    };
    server.stdout.on('data', look);
    server.stderr.on('data', look);
    server.on('exit', (code) => reject(new Error('the server stopped: ' + code)));
  });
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
