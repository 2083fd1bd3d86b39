// The web page in a real browser: headless Chromium driven by Playwright, the page served from
// build/web/ by a local server, compared with the native korax on the same set-up and keys.
//
//   node page_test.js CASE --web build/web --korax build/default/host/korax --root REPO
//
// CASE: sign-on, snapshot, normal-run, fault, own-picture, tape, sound, operator, report-sound,
// restart. Exit 0 passed, 1 failed, 77 skipped (the page not built, or Playwright not installed).
'use strict';
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  console.log('skipped: playwright-core is not installed (npm ci in tests/web)');
  process.exit(77);
}

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const testCase = args[0];
const webDir = path.resolve(option('--web'));
const korax = path.resolve(option('--korax'));
const root = path.resolve(option('--root'));
if (!fs.existsSync(path.join(webDir, 'korax.wasm'))) {
  console.log(`skipped: the web page is not built in ${webDir} (./scripts/web.sh builds it)`);
  process.exit(77);
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korax-web-'));

// The chromium on PATH (Debian's), never a downloaded one.
function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  throw new Error('no chromium on PATH');
}

// python3's static server on a free port of 127.0.0.1; resolves to {url, stop}.
function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    let seen = '';
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + seen)), 10000);
    const look = (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      }
    };
    server.stdout.on('data', look);
    server.stderr.on('data', look);
    server.on('exit', (code) => reject(new Error('the server stopped: ' + code + ' ' + seen)));
  });
}

// The native korax's run: its standard output.
function nativeRun(options) {
  return execFileSync(korax, options, { cwd: scratch, encoding: 'utf8', maxBuffer: 64 << 20 });
}

async function openPage(browser, server, query) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(server.url + 'index.html' + (query || ''));
  await page.waitForFunction(() => window.koraxPage && koraxPage.ready, null, { timeout: 60000 });
  return page;
}

// Waits until the program waits for a key with nothing of the person's left to take.
async function untilKeyWait(page, after, timeout = 120000) {
  await page.waitForFunction((n) => koraxPage.waitingForKey && koraxPage.keyWaits > n &&
                             koraxPage.keys.length === 0, after, { timeout });
}

// Presses a key-script token on the page's monitor, once the program waits for a key.
const playwrightKey = { Esc: 'Escape', Bksp: 'Backspace', Up: 'ArrowUp', Down: 'ArrowDown',
  Left: 'ArrowLeft', Right: 'ArrowRight', PgUp: 'PageUp', PgDn: 'PageDown', Space: ' ' };
async function typeWhenAsked(page, token) {
  const n = await page.evaluate(() => koraxPage.keyWaits);
  await untilKeyWait(page, n - 1);
  const key = token.startsWith('^') ? 'Control+' + token[1].toLowerCase() : playwrightKey[token] || token;
  await page.locator('#screen').press(key);
  await page.waitForFunction((k) => koraxPage.keyWaits > k || !koraxPage.run, n, { timeout: 120000 });
}

// The picture the page shows at its own size, as RGBA bytes (base64).
async function pagePixels(page) {
  return page.evaluate(() => {
    const c = koraxPage.monitorPixels;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, rgba: btoa(s) };
  });
}

// A PNG file decoded by the browser, as pagePixels gives the page's.
async function pngPixels(page, file) {
  const data = fs.readFileSync(file).toString('base64');
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, rgba: btoa(s) };
  }, data);
}

function differingDots(a, b) {
  const x = Buffer.from(a.rgba, 'base64'), y = Buffer.from(b.rgba, 'base64');
  let n = 0;
  for (let i = 0; i < x.length; i += 4)
    if (x[i] !== y[i] || x[i + 1] !== y[i + 1] || x[i + 2] !== y[i + 2]) n++;
  return n;
}

// The report without what differs between any two runs (wall time).
function comparable(report) {
  const r = JSON.parse(report);
  delete r.wall_seconds;
  return r;
}

// A PNG file of an RGB picture (8 bits a sample), for a source's still picture.
function writePng(file, width, height, dot) {
  const zlib = require('node:zlib');
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xFFFFFFFF;
    for (const b of buf) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) dot(x, y).forEach((v, c) => { raw[y * (width * 3 + 1) + 1 + x * 3 + c] = v; });
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

// A 16-bit PCM WAV file (as --audio-out writes it): {rate, left, right} as numbers -1 … 1.
function readWav(file) {
  const b = fs.readFileSync(file);
  let at = 12, rate = 0, channels = 0, data = null;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = b.readUInt16LE(at + 10);
      rate = b.readUInt32LE(at + 12);
    } else if (id === 'data') {
      data = b.subarray(at + 8, at + 8 + size);
    }
    at += 8 + size + (size & 1);
  }
  const frames = data.length / (2 * channels);
  const left = new Float64Array(frames), right = new Float64Array(frames);
  for (let i = 0; i < frames; ++i) {
    left[i] = data.readInt16LE(i * 2 * channels) / 32768;
    right[i] = data.readInt16LE(i * 2 * channels + 2) / 32768;
  }
  return { rate, left, right };
}

// Root-mean-square level of each `span` seconds of samples at `rate`, from time `start`.
function envelope(samples, rate, start, span, count) {
  const out = new Float64Array(count);
  for (let w = 0; w < count; ++w) {
    const from = Math.round((start + w * span) * rate), to = Math.round((start + (w + 1) * span) * rate);
    let sum = 0, n = 0;
    for (let i = Math.max(0, from); i < Math.min(samples.length, to); ++i, ++n) sum += samples[i] * samples[i];
    out[w] = n ? Math.sqrt(sum / n) : 0;
  }
  return out;
}

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  let ma = 0, mb = 0;
  for (let i = 0; i < n; ++i) { ma += a[i]; mb += b[i]; }
  ma /= n; mb /= n;
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; ++i) { ab += (a[i] - ma) * (b[i] - mb); aa += (a[i] - ma) ** 2; bb += (b[i] - mb) ** 2; }
  return aa && bb ? ab / Math.sqrt(aa * bb) : 0;
}

const cases = {
  // The page loads from the server and shows the sign-on, the canvas not black.
  async 'sign-on'(browser, server) {
    const page = await openPage(browser, server);
    await page.waitForFunction(() => koraxPage.signOnAt !== null, null, { timeout: 60000 });
    const text = await page.evaluate(() => koraxPage.screenText);
    assert.match(text, /Quorvane Video Adapter\/A/);
    assert.match(text, /Press Enter to continue/);
    const lit = await page.evaluate(() => {
      const c = document.getElementById('monitor');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) n++;
      return n;
    });
    assert.ok(lit > 1000, `the monitor canvas shows ${lit} lit dots`);
    assert.deepEqual(page.errors, []);
  },

  // Ctrl+Alt+Del, the key and the button, restarts the PC from power-on: after Enter, the
  // sign-on again, and the bring-up from its first step.
  async restart(browser, server) {
    const page = await openPage(browser, server, '?speed=20');
    await untilKeyWait(page, 0);
    const screen = () => page.evaluate(() => koraxPage.screenText);
    const signOn = () => page.waitForFunction(() => /Press Enter to continue/.test(koraxPage.screenText),
                                              null, { timeout: 60000 });
    for (const restart of [() => page.locator('#screen').press('Control+Alt+Delete'),
                           () => page.click('button[data-key="CtrlAltDel"]')]) {
      await typeWhenAsked(page, 'Enter');
      await page.waitForFunction(() => /Press Enter to Continue\./.test(koraxPage.screenText), null,
                                 { timeout: 60000 });
      await restart();
      await signOn();
      assert.doesNotMatch(await screen(), /INITIALIZING PLA/);
    }
    assert.deepEqual(page.errors, []);
  },

  // The canvas's pixels are --snapshot's at the same keys: the sign-on, then the prerequisites
  // screen after Enter (text), then test 24's screen after another Enter.
  async snapshot(browser, server) {
    const keys = ['Enter', 'Enter'];
    fs.writeFileSync(path.join(scratch, 'k.keys'), keys.join('\n') + '\n');
    nativeRun(['--keys', 'k.keys', '--snapshot', 'shots']);
    const page = await openPage(browser, server);
    await untilKeyWait(page, 0);
    const shots = ['key-0001.png', 'key-0002.png', 'final.png'];
    for (let i = 0; i < shots.length; ++i) {
      if (i > 0) await typeWhenAsked(page, keys[i - 1]);
      const [shown, native] = [await pagePixels(page), await pngPixels(page, path.join(scratch, 'shots', shots[i]))];
      assert.equal(`${shown.width}x${shown.height}`, `${native.width}x${native.height}`, shots[i]);
      assert.equal(differingDots(shown, native), 0, `${shots[i]}: dots that differ`);
    }
  },

  // A whole normal run typed through the page (faster than wall time) ends as it should, and the
  // page's screen is the native run's at every question.
  async 'normal-run'(browser, server) {
    const script = fs.readFileSync(path.join(root, 'keys', 'standard-sequence.keys'), 'utf8');
    const tokens = script.split('\n').map((l) => l.replace(/#.*/, '')).join(' ').split(/\s+/)
      .filter((t) => t && !t.startsWith('@'));
    const page = await openPage(browser, server, '?speed=50');
    for (const token of tokens) await typeWhenAsked(page, token);
    await page.waitForFunction(() => /DIAGNOSTICS HAS SUCCESSFULLY COMPLETED\./.test(koraxPage.screenText),
                               null, { timeout: 120000 });
    // F12 ends the run; its report is a person's at the web page, passed.
    await typeWhenAsked(page, 'F12');
    await page.waitForFunction(() => koraxPage.runEnded, null, { timeout: 30000 });
    const report = JSON.parse(await page.evaluate(() => koraxPage.readFile('/out/report.json')));
    assert.equal(report.verdict, 'passed');
    assert.equal(report.end_screen, 'DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.');
    assert.deepEqual(page.errors, []);
  },

  // A fault scenario chosen in the page shows its error box: the screen is the native run's.
  async fault(browser, server) {
    fs.writeFileSync(path.join(scratch, 'k.keys'), 'Enter\n');
    const scenario = 'catalogue/v10-no-card.json';
    const native = nativeRun(['--scenario', path.join(root, 'scenarios', scenario), '--keys', 'k.keys']);
    assert.match(native, /Could not find adapter\./);
    const page = await openPage(browser, server);
    await untilKeyWait(page, 0);
    await page.selectOption('#setup', '/scenarios/' + scenario);
    await page.waitForFunction(() => koraxPage.run === 'person' && /V10/.test(document.getElementById('setup-about').textContent));
    await typeWhenAsked(page, 'Enter');
    const shown = await page.evaluate(() => koraxPage.screenText);
    assert.equal(shown.replace(/[ ]+$/gm, '').trimEnd(), native.replace(/[ ]+$/gm, '').trimEnd());
  },

  // A picture of the person's own, given to the page for V1, shows on test 6's first screen as
  // the native run shows it from a scenario that names the same file.
  async 'own-picture'(browser, server) {
    const picture = path.join(scratch, 'own.png');
    writePng(picture, 720, 480, (x, y) => [(x * 255 / 719) | 0, (y * 255 / 479) | 0, ((x ^ y) & 64) ? 200 : 40]);
    fs.writeFileSync(path.join(scratch, 'own.json'),
                     JSON.stringify({ card: { inputs: [{ standard: 'ntsc', picture: 'own.png' }, 'none', 'none'] } }));
    // Up to test 6's first question: the bring-up, tests 1, 3 and 4 answered.
    const keys = ['Enter', 'Enter', 'Enter', 'Y', 'Y', 'Y', 'Y', 'Esc', 'Y'];
    // The native picture: when the answer is taken, 60 s after test 4's last (the question comes
    // some 52 s after it, behind the reset; the video a moment after the question).
    fs.writeFileSync(path.join(scratch, 'k.keys'), keys.join('\n') + '\n@60s Y\n');
    nativeRun(['--scenario', 'own.json', '--keys', 'k.keys', '--snapshot', 'shots']);
    const page = await openPage(browser, server, '?speed=50&autostart=0');
    await page.setInputFiles('#own-file', picture);  // starts the PC with it
    await page.waitForFunction(() => koraxPage.run === 'person' && koraxPage.decodedPictures['/own/own.png']);
    for (const key of keys) await typeWhenAsked(page, key);
    const n = await page.evaluate(() => koraxPage.keyWaits);
    await untilKeyWait(page, n - 1);
    assert.match(await page.evaluate(() => koraxPage.screenText), /Black & White video/);
    // The card's part of the picture is taken again at most every 15 ms of wall time (at this
    // speed, most of a virtual second): the page's picture settles while the program waits.
    await page.waitForTimeout(500);
    const [shown, expected] = [await pagePixels(page), await pngPixels(page, path.join(scratch, 'shots', 'key-0010.png'))];
    assert.equal(`${shown.width}x${shown.height}`, `${expected.width}x${expected.height}`);
    if (process.env.KORAX_WEB_KEEP) {
      fs.writeFileSync(path.join(process.env.KORAX_WEB_KEEP, 'page.rgba'), Buffer.from(shown.rgba, 'base64'));
      fs.copyFileSync(path.join(scratch, 'shots', 'key-0010.png'), path.join(process.env.KORAX_WEB_KEEP, 'native.png'));
    }
    assert.equal(differingDots(shown, expected), 0, 'dots that differ from the native run\'s');
  },

  // A tape dropped on V1: the page has no video decoders, and says so in one line (korax's
  // refusal of the set-up, status 2) in place of starting the PC.
  async tape(browser, server) {
    const page = await openPage(browser, server, '?autostart=0');
    await page.selectOption('#own-input', 'v1');
    await page.setInputFiles('#own-file', { name: 'my tape.mkv', mimeType: 'video/x-matroska',
                                            buffer: Buffer.from('\x1a\x45\xdf\xa3 not decoded') });
    await page.waitForFunction(() => koraxPage.runEnded, null, { timeout: 30000 });
    const ended = await page.evaluate(() => ({ status: koraxPage.lastRun.status, printed: koraxPage.printed,
                                               shown: document.getElementById('run-state').textContent }));
    assert.equal(ended.status, 2);
    assert.equal(ended.printed.length, 1, ended.printed.join('\n'));
    assert.equal(ended.shown, "korax: scenario: 'card.inputs[0].video' cannot be played: /own/my_tape.mkv: is a video " +
                 'file, which the native korax plays; the page shows still pictures (/own/set-up.json)');
    assert.equal(await page.evaluate(() => koraxPage.picturesShown), 0, 'the PC started');
    assert.deepEqual(page.errors, []);
  },

  // The sound the page plays, taken from its audio graph, is --audio-out's over the same span:
  // tests 21 to 23 from the advanced mode's audio menu, at wall-time speed (sound plays at 1).
  async sound(browser, server) {
    const keys = ['^A', 'Enter', ...Array(11).fill('Down'), 'Enter', 'Enter'];
    fs.writeFileSync(path.join(scratch, 'k.keys'), keys.join('\n') + '\n');
    nativeRun(['--keys', 'k.keys', '--audio-out', 'native.wav']);
    const native = readWav(path.join(scratch, 'native.wav'));
    const page = await openPage(browser, server);
    await page.locator('#screen').click();  // the gesture that lets the page play sound
    assert.equal(await page.evaluate(() => koraxPage.tapSound()), true);
    // The last key runs tests 21 to 23; typing it returns once the menu waits for a key again.
    for (const key of keys) await typeWhenAsked(page, key);
    await page.waitForTimeout(500);
    const tap = await page.evaluate(() => ({ rate: koraxPage.tapRate, chunks: koraxPage.tap }));
    assert.ok(tap.chunks.length > 0, 'the graph played nothing');
    // The graph's samples on the audio context's clock, placed in virtual time by the page's
    // offset (the sound is heard 40 ms after its virtual time).
    const frames = tap.chunks.reduce((n, c) => n + c.left.length, 0);
    const left = new Float64Array(frames), right = new Float64Array(frames);
    let at = 0;
    for (const c of tap.chunks) { left.set(c.left, at); right.set(c.right, at); at += c.left.length; }
    // The person's keys came at wall-time pace, so the page's run reached the tests later in
    // virtual time than the script's: the two are lined up on the sound itself, which after the
    // last key follows the program alone. Levels in 100 ms windows, lined up to 10 ms.
    const fine = 0.01, wide = 10;
    const power = (samples, rate) => {
      const n = Math.floor(samples.length / (rate * fine)), out = new Float64Array(n);
      for (let w = 0; w < n; ++w) {
        let sum = 0;
        const from = Math.round(w * fine * rate), to = Math.round((w + 1) * fine * rate);
        for (let i = from; i < to; ++i) sum += samples[i] * samples[i];
        out[w] = sum / (to - from);
      }
      return out;
    };
    const levels = (p, from, count) => {
      const out = new Float64Array(count);
      for (let w = 0; w < count; ++w) {
        let sum = 0;
        for (let i = 0; i < wide; ++i) sum += p[from + w * wide + i] || 0;
        out[w] = Math.sqrt(sum / wide);
      }
      return out;
    };
    const shown = [power(left, tap.rate), power(right, tap.rate)];
    const heard = [power(native.left, native.rate), power(native.right, native.rate)];
    // The native run's last 20 s (tests 21 to 23 and the menu after them) against each place in
    // the page's.
    const count = 200, from = heard[0].length - count * wide;
    assert.ok(from > 0, 'the native run is shorter than 20 s');
    const want = heard.map((h) => levels(h, from, count));
    let best = { r: -2, at: 0 };
    for (let at = 0; at + count * wide <= shown[0].length; ++at) {
      const r = Math.min(correlation(levels(shown[0], at, count), want[0]),
                         correlation(levels(shown[1], at, count), want[1]));
      if (r > best.r) best = { r, at };
    }
    assert.ok(best.r > 0.9, `the page's sound follows --audio-out's: correlation ${best.r.toFixed(3)}`);
    // And as loud on each side, within 1 dB.
    for (let c = 0; c < 2; ++c) {
      const a = Math.sqrt(levels(shown[c], best.at, count).reduce((s, v) => s + v * v, 0) / count);
      const b = Math.sqrt(want[c].reduce((s, v) => s + v * v, 0) / count);
      assert.ok(b > 0.01, 'the native run played sound');
      assert.ok(Math.abs(20 * Math.log10(a / b)) < 1, `levels ${a.toFixed(4)} and ${b.toFixed(4)}`);
    }
  },

  // The automatic operator's run in the page gives the native run's report, on the healthy card
  // and on a fault scenario.
  async operator(browser, server) {
    for (const scenario of ['', 'catalogue/v200-fb-stuck-bit.json']) {
      const options = ['--operator', 'auto', '--report', 'native.json'];
      if (scenario) options.push('--scenario', path.join(root, 'scenarios', scenario));
      nativeRun(options);
      const page = await openPage(browser, server, '?autostart=0&watch=0' +
                                  (scenario ? '&setup=/scenarios/' + scenario : ''));
      const status = await page.evaluate(() => koraxPage.startOperator());
      assert.equal(status, 0);
      const shown = await page.evaluate(() => koraxPage.readFile('/out/report.json'));
      assert.deepEqual(comparable(shown), comparable(fs.readFileSync(path.join(scratch, 'native.json'), 'utf8')),
                       scenario || 'healthy');
      // Beside the monitor: an answer for each question the report lists.
      const notes = await page.locator('#notes li.q').count();
      const questions = JSON.parse(shown).questions.length;
      assert.ok(questions > 0 && notes >= questions, `the page lists ${notes} answers of ${questions} questions`);
      await page.close();
    }
  },

  // The run report the page offers for download carries the sound of the audio questions as the
  // native --report FILE.html does: a player for each, as long as the native page's, playing
  // what the native page's plays (each channel's level within 1.5 dB).
  async 'report-sound'(browser, server) {
    nativeRun(['--operator', 'auto', '--report', 'native.html']);
    const page = await openPage(browser, server, '?autostart=0&watch=0');
    assert.equal(await page.evaluate(() => koraxPage.startOperator()), 0);
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }),
                                          page.click('#report-html')]);
    const offered = path.join(scratch, 'page-report.html');
    await download.saveAs(offered);
    const players = (file) => [...fs.readFileSync(file, 'utf8').matchAll(
      /, (\d+\.\d) s<\/p>\s*<audio controls preload="metadata" src="data:(audio\/[a-z]+);base64,/g)]
      .map((m) => ({ said: m[1], type: m[2] }));
    const shown = players(offered), native = players(path.join(scratch, 'native.html'));
    assert.equal(native.length, 4, 'the native page\'s players');
    assert.deepEqual(shown.map((p) => p.said), native.map((p) => p.said), 'the players\' lengths');
    assert.ok(shown.every((p) => p.type === 'audio/wav'), 'the page\'s sound is WAV');
    // As the browser opens each file: every player's length as said, its sound decoded.
    const heard = async (file) => {
      const report = await browser.newPage();
      await report.goto('file://' + file);
      const out = await report.evaluate(() => Promise.all([...document.querySelectorAll('audio')].map(async (a) => {
        const duration = await new Promise((resolve) => {
          if (a.readyState >= 1) resolve(a.duration);
          a.addEventListener('loadedmetadata', () => resolve(a.duration));
          a.addEventListener('error', () => resolve(-1));
          setTimeout(() => resolve(-2), 20000);  // a player that never loads
        });
        const decoded = await new OfflineAudioContext(2, 16000, 16000)
          .decodeAudioData(await (await fetch(a.src)).arrayBuffer());
        const level = (c) => {
          const d = decoded.getChannelData(c);
          let sum = 0;
          for (const v of d) sum += v * v;
          return Math.max(-90, 10 * Math.log10(sum / d.length || 1e-12));
        };
        return { duration, levels: [level(0), level(1)] };
      })));
      await report.close();
      return out;
    };
    const [got, want] = [await heard(offered), await heard(path.join(scratch, 'native.html'))];
    assert.equal(got.length, 4);
    for (let i = 0; i < 4; ++i) {
      assert.ok(Math.abs(got[i].duration - Number(shown[i].said)) < 0.2,
                `player ${i}: ${got[i].duration} s, said ${shown[i].said} s`);
      for (let c = 0; c < 2; ++c)
        assert.ok(Math.abs(got[i].levels[c] - want[i].levels[c]) < 1.5,
                  `player ${i} channel ${c}: ${got[i].levels[c].toFixed(1)} dB, the native ${want[i].levels[c].toFixed(1)} dB`);
    }
    assert.ok(got.some((g) => g.levels[0] > -40), 'the players hold sound');
    assert.deepEqual(page.errors, []);
  },
};

(async () => {
  if (!cases[testCase]) throw new Error('no such case: ' + testCase);
  const server = await serve(webDir);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    // (Playwright gives the browser a new, empty profile of its own.)
  });
  try {
    await cases[testCase](browser, server);
    console.log(`${testCase}: passed`);
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
