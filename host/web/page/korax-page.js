// The KORAX page: the simulated PC's monitor on a canvas, its keyboard from the page's keys, its
// speakers through WebAudio, and the set-up, the automatic operator and the run reports beside
// it. korax.js (the machine, the card, the diagnostics and the operator in WebAssembly) calls
// into `koraxPage` (Module.koraxPage) from its person loop; each run is korax's own command line
// (korax_page_run), on the page's file system: /disk the diskette, /scenarios the shipped
// scenarios, /out the run's outputs, /own the person's own files.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const kLatency = 0.04;    // seconds from a sound's virtual time to its being heard
  const kTolerance = 0.025; // sound later than this is dropped from its start
  const kMostQueued = 0.25; // the most the audio context holds ahead

  const page = {
    keys: [],               // the person's keys, as key-script tokens, for the PC
    stopRequested: false,   // the current run is to end
    wake: null,             // ends the program's nap at once (a key, the end of the run)
    watchMs: 0,             // the operator's pause after each answer
    decodedPictures: {},    // file name → {width, height, rgb}
    decodedSounds: {},      // file name → {rate, channels: [Float32Array…]}
    run: null,              // 'person' | 'operator' while one runs
    waitingForKey: false,   // the program waits for a key (the person loop's wait)
    keyWaits: 0,            // how many such waits began
    screenText: '',         // the text screen, as it was last shown
    printed: [],            // what korax wrote on standard output (the final screen)
    refusal: '',            // the first line korax wrote on standard error in this run
    lastStatus: '',
    picturesShown: 0,
    signOnAt: null,         // performance.now() when the sign-on was first shown
    audio: null, gain: null, offset: null, queuedUntil: 0, pendingSound: [],
    monitorPixels: null,    // the composed picture at its own size: the monitor's canvas, once shown
    monitorImage: null,     // its dots, as the last picture left them

    // ---- What korax.js calls ------------------------------------------------------------------
    picture(rgba, width, height, text) {
      // The canvas holds the picture at its own size; the browser scales it to the monitor's
      // place (draw), so that a picture costs the page one copy of its dots.
      const canvas = $('monitor');
      if (!this.monitorImage || canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        this.monitorImage = canvas.getContext('2d').createImageData(width, height);
        this.monitorPixels = canvas;
        drawnPlace = '';
      }
      this.monitorImage.data.set(rgba);
      canvas.getContext('2d').putImageData(this.monitorImage, 0, 0);
      if (text !== undefined) {
        this.screenText = text;
        if (this.signOnAt === null && /Press Enter to continue/.test(text)) this.signOnAt = performance.now();
      }
      this.picturesShown++;
      if (drawnPlace === '') draw();
    },
    status(text, leftDb, rightDb) {
      const [mode, time, note] = text.split('\t');
      if (text === this.lastStatus && !this.audio) return;
      this.lastStatus = text;
      // The line is set again up to a hundred times a second while sound plays: only the parts
      // that changed are written, so that the browser lays out nothing else.
      setText('status-mode', mode || '');
      setText('status-time', time || '');
      setText('status-level', note ? note : 'L ' + meterText(leftDb) + '  R ' + meterText(rightDb));
    },
    panel(lines) {
      const panel = $('panel');
      panel.hidden = lines === '';
      panel.textContent = lines;
    },
    note(line) {
      const li = document.createElement('li');
      li.textContent = line.replace(/^operator: /, '');
      if (/^operator: q/.test(line)) li.className = 'q';
      $('notes').appendChild(li);
      const aside = $('notes').parentElement;  // the list scrolls, the page stays
      aside.scrollTop = aside.scrollHeight;
    },
    keyWait(waiting) {
      if (waiting && !this.waitingForKey) this.keyWaits++;
      this.waitingForKey = waiting;
    },
    bell() {
      if (!this.audio) return;
      const o = this.audio.createOscillator();
      o.frequency.value = 800;
      o.connect(this.gain);
      o.start();
      o.stop(this.audio.currentTime + 0.2);
    },
    soundBlock(startNs, rate, left, right) {
      if (this.audio) this.pendingSound.push({startNs, rate, left, right});
    },
    soundPlay(nowNs) {
      const ctx = this.audio;
      if (!ctx) return;
      const t = ctx.currentTime;
      // Virtual time on the audio context's clock: set again only when it strays.
      if (this.offset === null || Math.abs(nowNs / 1e9 + this.offset - t) > kTolerance)
        this.offset = t - nowNs / 1e9;
      for (const b of this.pendingSound) {
        let when = b.startNs / 1e9 + this.offset + kLatency;
        let skip = 0;
        if (when < t - kTolerance) {
          skip = Math.ceil((t - when) * b.rate);
          if (skip >= b.left.length) continue;
          when += skip / b.rate;
        }
        if (when - t > kMostQueued) continue;
        const n = b.left.length - skip;
        const buffer = ctx.createBuffer(2, n, b.rate);
        buffer.copyToChannel(b.left.subarray(skip), 0);
        buffer.copyToChannel(b.right.subarray(skip), 1);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(this.gain);
        source.start(Math.max(when, t));
        this.queuedUntil = Math.max(this.queuedUntil, Math.max(when, t) + n / b.rate);
      }
      this.pendingSound.length = 0;
    },
    soundQueued() {
      return this.audio ? Math.max(0, this.queuedUntil - this.audio.currentTime) : 0;
    },
  };
  window.koraxPage = page;

  function setText(id, text) {
    const e = $(id);
    if (e.textContent !== text) e.textContent = text;
  }
  function meterText(db) {
    if (!(db > 0)) return '·'.repeat(8);
    const level = 20 * Math.log10(db);  // peaks come as linear amplitudes
    const bars = Math.max(0, Math.min(8, Math.round((level + 48) / 6)));
    return '█'.repeat(bars) + '·'.repeat(8 - bars);
  }

  // ---- The monitor: a whole multiple of the 4:3 frame, black bars around -----------------------
  function draw() {
    const off = page.monitorPixels;
    if (!off) return;  // the monitor's black until the first picture
    const canvas = $('monitor');
    const box = $('screen').getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    const cw = Math.max(1, Math.round(box.width * scale)), ch = Math.max(1, Math.round(box.height * scale));
    // The frame as wide as the picture, 3/4 as high (720 × 540 for text, 640 × 480 for graphics),
    // in the screen's own dots.
    const fw = off.width, fh = fw * 3 / 4;
    let k = Math.floor(Math.min(cw / fw, ch / fh));
    let w = k * fw, h = k * fh;
    if (k < 1) {  // too small for one frame: shrunk, still 4:3
      const s = Math.min(cw / fw, ch / fh);
      w = fw * s;
      h = fh * s;
    }
    const place = [cw, ch, fw, off.height, w, h].join(' ');
    if (place === drawnPlace) return;
    drawnPlace = place;
    canvas.style.left = Math.floor((cw - w) / 2) / scale + 'px';
    canvas.style.top = Math.floor((ch - h) / 2) / scale + 'px';
    canvas.style.width = w / scale + 'px';
    canvas.style.height = h / scale + 'px';
  }
  let drawnPlace = '';
  // Placed again when the monitor's box changes (the window, full screen, the page's layout).
  new ResizeObserver(() => draw()).observe($('screen'));
  window.addEventListener('resize', draw);
  document.addEventListener('fullscreenchange', draw);

  // ---- Keys ------------------------------------------------------------------------------------
  const named = {
    Enter: 'Enter', Escape: 'Esc', Backspace: 'Bksp', Tab: 'Tab', ' ': 'Space',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn',
  };
  function tokenOf(e) {
    // Ctrl+Alt+Del restarts the PC, where the system lets the page have it (the button does too).
    if (e.ctrlKey && e.altKey && e.key === 'Delete') return 'CtrlAltDel';
    if (e.altKey || e.metaKey) return null;
    if (/^F([1-9]|1[0-2])$/.test(e.key)) return e.key;
    if (e.ctrlKey) return /^[a-z]$/i.test(e.key) ? '^' + e.key.toUpperCase() : null;
    if (named[e.key]) return named[e.key];
    if (e.key.length === 1 && e.key >= ' ' && e.key <= '~') return e.key;
    return null;
  }
  function type(token) {
    if (!page.run) return;
    page.keys.push(token);
    wakeRun();
    startSound();
  }
  // The program, napping until its next key or its next thing to do, takes the key now.
  function wakeRun() {
    if (page.wake) page.wake();
  }
  $('screen').addEventListener('keydown', (e) => {
    const token = tokenOf(e);
    if (token === null) return;
    e.preventDefault();  // where the browser lets the page have the key
    type(token);
  });
  for (const b of document.querySelectorAll('#keys-row button[data-key]'))
    b.addEventListener('click', () => { type(b.dataset.key); $('screen').focus(); });
  $('screen').addEventListener('click', () => { $('screen').focus(); startSound(); });
  $('sound-hint').addEventListener('click', startSound);

  // What the speakers' graph plays, taken from it (for the page's tests): chunks with their
  // audio-context time, and the virtual-to-context offset then.
  page.tapSound = function () {
    const ctx = page.audio;
    if (!ctx || page.tap) return !!page.tap;
    page.tap = [];
    const node = ctx.createScriptProcessor(4096, 2, 2);
    node.onaudioprocess = (e) => {
      page.tap.push({time: e.playbackTime, offset: page.offset,
                     left: Array.from(e.inputBuffer.getChannelData(0)),
                     right: Array.from(e.inputBuffer.getChannelData(1))});
    };
    page.gain.connect(node);
    node.connect(ctx.destination);  // (silent: the node's output buffer stays zero)
    page.tapRate = ctx.sampleRate;
    return true;
  };

  function startSound() {
    if (page.audio) return;
    try {
      page.audio = new AudioContext({latencyHint: 'interactive'});
      page.gain = page.audio.createGain();
      page.gain.connect(page.audio.destination);
      page.audio.resume();
      $('sound-hint').hidden = true;
    } catch (err) {
      $('sound-hint').textContent = 'no sound output';
    }
  }

  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else $('screen').requestFullscreen();
    $('screen').focus();
  });
  let pictureNumber = 0;
  $('save-picture').addEventListener('click', () => {
    const off = page.monitorPixels;
    if (!off) return;
    off.toBlob((blob) => download(blob, 'korax-picture-' + String(++pictureNumber).padStart(4, '0') + '.png'));
  });
  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // ---- Set-ups: the healthy card and the catalogue ---------------------------------------------
  function describe(doc, name) {
    const card = doc.card;
    if (card === null) return 'no card in the PC';
    const parts = [];
    const faults = card && card.faults ? Object.keys(card.faults) : [];
    for (const f of faults) {
      const v = card.faults[f];
      parts.push(f.replace(/_/g, ' ') + (v === true ? '' : ' ' + JSON.stringify(v)));
    }
    if (card && card.inputs) parts.push('inputs ' + JSON.stringify(card.inputs));
    for (const k of Object.keys(doc)) if (k !== 'card' && k !== 'expected') parts.push(k.replace(/_/g, ' ') + ' ' + JSON.stringify(doc[k]));
    if (card && Object.keys(card).some((k) => k !== 'faults' && k !== 'inputs'))
      for (const k of Object.keys(card)) if (k !== 'faults' && k !== 'inputs') parts.push(k.replace(/_/g, ' ') + ' ' + JSON.stringify(card[k]));
    return parts.length ? parts.join('; ') : name.startsWith('healthy') ? 'the healthy card' : 'as the healthy card';
  }
  function setups() {
    const list = [{path: '', name: 'healthy card', about: 'the healthy card (the default set-up)', expected: 'no code: "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."'}];
    for (const dir of ['/scenarios/catalogue', '/scenarios/catalogue/strengths']) {
      let names = [];
      try { names = FS.readdir(dir).filter((n) => n.endsWith('.json')).sort(); } catch (e) { continue; }
      for (const n of names) {
        const path = dir + '/' + n;
        let doc = {};
        try { doc = JSON.parse(FS.readFile(path, {encoding: 'utf8'})); } catch (e) { continue; }
        const e = doc.expected || {};
        const codes = (e.codes || []).join(', ');
        list.push({
          path, name: path.replace('/scenarios/catalogue/', ''),
          about: describe(doc, n),
          expected: (codes ? codes : 'no code') + (e.end_screen ? ': "' + e.end_screen + '"' : ''),
        });
      }
    }
    return list;
  }
  function fillSetups() {
    const select = $('setup');
    page.setups = setups();
    for (const s of page.setups) {
      const o = document.createElement('option');
      o.value = s.path;
      o.textContent = s.name.replace(/\.json$/, '') + ' — ' + s.expected;
      select.appendChild(o);
    }
    const wanted = params.get('setup');
    if (wanted !== null) select.value = wanted;
    showAbout();
    select.addEventListener('change', () => { showAbout(); startPerson(); });
  }
  function showAbout() {
    const s = page.setups.find((x) => x.path === $('setup').value) || page.setups[0];
    $('setup-about').textContent = s.about + '. Expected: ' + s.expected + '.';
  }

  // The person's own picture or sound on an input: decoded by the browser, put in a scenario of
  // the chosen set-up.
  let own = null;  // {input, file}
  $('own-file').addEventListener('change', async () => {
    const file = $('own-file').files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const name = '/own/' + file.name.replace(/[^A-Za-z0-9._-]/g, '_');
    try { FS.mkdir('/own'); } catch (e) { /* there already */ }
    FS.writeFile(name, bytes);
    // A video file on V1 to V3 is a tape (which korax in the page refuses with its reason); on a
    // line input its first sound track, as the browser decodes it.
    const tape = file.type.startsWith('video/');
    const input = $('own-input').value;
    try {
      if (file.type.startsWith('audio/') || (tape && input[0] === 'l')) await decodeSound(name, bytes);
      else if (!tape) await decodePicture(name, file);
    } catch (err) {
      $('run-state').textContent = 'the browser cannot decode ' + file.name + ': ' + err;
      return;
    }
    own = {input, file: name, tape};
    startPerson();
  });
  $('own-input').addEventListener('change', () => { if (own) { own.input = $('own-input').value; startPerson(); } });
  async function decodePicture(name, blob) {
    const bitmap = await createImageBitmap(blob);
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(c.width * c.height * 3);
    for (let i = 0; i < c.width * c.height; ++i) {
      rgb[3 * i] = d[4 * i]; rgb[3 * i + 1] = d[4 * i + 1]; rgb[3 * i + 2] = d[4 * i + 2];
    }
    page.decodedPictures[name] = {width: c.width, height: c.height, rgb};
  }
  async function decodeSound(name, bytes) {
    const ctx = new OfflineAudioContext(1, 1, 48000);
    const buffer = await ctx.decodeAudioData(bytes.buffer.slice(0));
    const channels = [];
    for (let c = 0; c < Math.min(2, buffer.numberOfChannels); ++c) channels.push(buffer.getChannelData(c));
    page.decodedSounds[name] = {rate: buffer.sampleRate, channels};
  }
  function scenarioPath() {
    const chosen = $('setup').value;
    if (!own) return chosen;
    let doc = {};
    if (chosen) doc = JSON.parse(FS.readFile(chosen, {encoding: 'utf8'}));
    delete doc.expected;
    if (doc.card === null) doc.card = {};
    doc.card = doc.card || {};
    if (own.input[0] === 'v') {
      const i = Number(own.input[1]) - 1;
      const inputs = doc.card.inputs || ['ntsc', 'none', 'none'];
      inputs[i] = {standard: ['ntsc', 'svhs', 'pal'][i]};
      inputs[i][own.tape ? 'video' : 'picture'] = own.file;
      doc.card.inputs = inputs;
    } else {
      const i = Number(own.input[1]) - 1;
      const inputs = doc.card.audio_inputs || ['music', 'none'];
      inputs[i] = {wav: own.file};
      doc.card.audio_inputs = inputs;
    }
    FS.writeFile('/own/set-up.json', JSON.stringify(doc));
    return '/own/set-up.json';
  }

  // ---- Runs ----------------------------------------------------------------------------------
  let running = Promise.resolve();
  async function stopRun() {
    if (page.run) {
      page.stopRequested = true;
      wakeRun();
    }
    await running;
  }
  async function runKorax(kind, args) {
    await stopRun();
    page.stopRequested = false;
    page.keys.length = 0;
    page.printed = [];
    page.refusal = '';
    page.waitingForKey = false;
    page.run = kind;
    page.runEnded = false;
    $('panel').hidden = true;
    $('run-state').textContent = kind === 'operator' ? 'the automatic operator runs the diagnostics…'
      : 'the PC runs: click the monitor, then type (F12 ends the run)';
    try { FS.mkdir('/out'); } catch (e) { /* there already */ }
    for (const n of ['report.json', 'report.html']) try { FS.unlink('/out/' + n); } catch (e) { /* none */ }
    $('report-json').disabled = $('report-html').disabled = true;
    const started = performance.now();
    running = Module.ccall('korax_page_run', 'number', ['string'], [args.join('\n')], {async: true});
    const status = await running;
    page.run = null;
    page.runEnded = true;
    page.lastRun = {kind, status, wallMs: performance.now() - started, screen: page.printed.join('\n')};
    let have = false;
    try { FS.stat('/out/report.json'); have = true; } catch (e) { /* none */ }
    $('report-json').disabled = $('report-html').disabled = !have;
    // A run refused before it starts (status 2) says why in one line: shown as korax printed it.
    $('run-state').textContent = status === 2 && page.refusal ? page.refusal
      : 'the run ended (korax status ' + status + ')' +
        (have ? ': its report is below' : '') + '. Start the PC or let the operator run again.';
    return status;
  }
  function commonArgs() {
    const args = [];
    const scenario = scenarioPath();
    if (scenario) args.push('--scenario', scenario);
    args.push('--report', '/out/report.json', '--report', '/out/report.html');
    return args;
  }
  function startPerson() {
    const args = commonArgs();
    const speed = params.get('speed');
    if (speed) args.push('--speed', speed);
    $('notes').textContent = '';
    return runKorax('person', args);
  }
  function startOperator() {
    page.watchMs = Number(params.get('watch') ?? $('watch-ms').value);
    $('notes').textContent = '';
    const args = ['--operator', 'auto'];
    const mode = params.get('mode');
    if (mode) args.push('--mode', mode);
    return runKorax('operator', args.concat(commonArgs()));
  }
  $('start').addEventListener('click', () => { startPerson(); $('screen').focus(); });
  $('operator').addEventListener('click', () => startOperator());
  $('watch-ms').addEventListener('change', () => { page.watchMs = Number($('watch-ms').value); });
  $('report-json').addEventListener('click', () =>
    download(new Blob([FS.readFile('/out/report.json')], {type: 'application/json'}), 'korax-report.json'));
  $('report-html').addEventListener('click', () =>
    download(new Blob([FS.readFile('/out/report.html')], {type: 'text/html'}), 'korax-report.html'));
  page.startPerson = startPerson;
  page.startOperator = startOperator;
  page.stopRun = stopRun;
  page.readFile = (path) => FS.readFile(path, {encoding: 'utf8'});

  window.Module = {
    koraxPage: page,
    print: (line) => page.printed.push(line),
    printErr: (line) => { page.printed.push(line); page.refusal = page.refusal || line; console.warn(line); },
    onRuntimeInitialized() {
      page.loadedAt = performance.now();
      fillSetups();
      $('run-state').textContent = 'ready';
      page.ready = true;
      if (params.get('autostart') !== '0') startPerson();
      $('screen').focus();
    },
  };
})();
