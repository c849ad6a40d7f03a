// The browser build in headless Chromium, against the native program: the same frames on the fixed
// step, real-time play with sound from a click, and a damaged archive shown as the panic message.
//   TAVELUNE_SITE        the built site (default build-web/site)
//   TAVELUNE_NATIVE_DIR  the native build holding tavelune and its soundtrack (default build)
//   TAVELUNE_WEB_OUT     where console logs and screenshots go (default build-web/test)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium_present, open_page } from './browser.mjs';
import { compare_runs, label_scenes, parse_bench_scenes, parse_digests, summary } from './digest_compare.mjs';
import { hidden_bounds, show_bounds } from './frame_bounds.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const site = resolve(process.env.TAVELUNE_SITE ?? join(root, 'build-web/site'));
const native_dir = resolve(process.env.TAVELUNE_NATIVE_DIR ?? join(root, 'build'));
const out = resolve(process.env.TAVELUNE_WEB_OUT ?? join(root, 'build-web/test'));
const skip = chromium_present() ? false : 'no Chromium at /usr/bin/chromium';

// Runs the native program in its build directory; resolves with its output lines.
function run_native(args, log_file, timeout_s, signal) {
  return new Promise((ok, fail) => {
    const child = spawn(join(native_dir, 'tavelune'), args, { cwd: native_dir, stdio: ['ignore', 'pipe', 'pipe'], signal });
    const chunks = [];
    child.stdout.on('data', (c) => chunks.push(c));
    child.stderr.on('data', (c) => chunks.push(c));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout_s * 1000);
    child.on('error', fail);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString();
      writeFileSync(log_file, text);
      if (code !== 0) return fail(new Error(`native tavelune ${args.join(' ')} ended with ${signal ?? 'status ' + code} (${log_file})`));
      ok(text.split('\n'));
    });
  });
}

// Clicks the page (the gesture that starts the show) until `ready` holds, once a second.
async function start_show(s, ready, wait_s) {
  for (let i = 0; i < wait_s; ++i) {
    if (await ready()) return;
    const panic = s.lines.find((l) => l.includes('system panic'));
    if (panic) throw new Error(`the show stopped before it started: ${panic}`);
    await s.click().catch(() => {});
    await s.sleep(1);
  }
  if (!(await ready())) throw new Error(`the show did not start within ${wait_s} s of clicking; page text: ` +
    JSON.stringify((await s.text()).slice(0, 300)));
}

// Plays `query` in the browser on the fixed step until it shows the frame `last_frame()` resolves to
// (the native run's last, found while both run) or prints nothing new for 20 s; returns the console lines.
async function run_web(query, last_frame, log_file, timeout_s) {
  const s = await open_page(site, { query, console_file: log_file, timeout_s });
  try {
    const digests = () => s.lines.filter((l) => /^\d+\t/.test(l)).length;
    await start_show(s, async () => digests() > 0, 60);
    const last = await last_frame();
    const end = new RegExp(`^${last}\\t`);
    let seen = -1;
    while (!s.lines.some((l) => end.test(l)) && digests() !== seen) {
      seen = digests();
      await s.wait_for_line(end, { wait_s: 20 }).catch(() => {});
    }
    return [...s.lines];
  } finally {
    await s.close();
  }
}

// The whole fixed-step comparison for one command line, the native and the browser run side by side.
async function compare_show(name, words, bounds, fallback_scene) {
  const native_file = join(out, `${name}-native.txt`);
  const web_file = join(out, `${name}-web.txt`);
  const stop_native = new AbortController();
  const native_run = run_native(['-headless', '-bench', ...words], native_file, 600, stop_native.signal).then((lines) => {
    const frames = parse_digests(lines);
    assert.ok(frames.length > 0, `the native run printed no digests (${native_file})`);
    return { lines, frames };
  });
  native_run.catch(() => {});  // awaited below; this only keeps an early failure from going unhandled
  let web;
  try {
    web = parse_digests(await run_web(words.join(' '), async () => (await native_run).frames.at(-1).frame,
      web_file, 600));
  } finally {
    stop_native.abort();  // a browser run that failed leaves no native one behind
  }
  const { lines: native_lines, frames: native } = await native_run;
  const labels = label_scenes(native, parse_bench_scenes(native_lines), fallback_scene);
  const result = compare_runs(native, web, labels, bounds);
  const report = summary(result.scenes);
  writeFileSync(join(out, `${name}-compare.txt`), report + '\n' + result.problems.join('\n') + '\n');
  console.log(`${name}: native ${native.length} frames, web ${web.length}\n${report}`);
  assert.ok(result.ok, `${name}: the browser's frames differ from the native program's ` +
    `(logs: ${native_file}, ${web_file})\n  ${result.problems.join('\n  ')}`);
}

// The data archive the page loads: the one file of the site that is not page, code or soundtrack.
function archive_name() {
  const files = readdirSync(site).filter((f) => !['.html', '.js', '.wasm', '.mp3', '.css', '.ico', '.png', '.map']
    .includes(extname(f)));
  assert.equal(files.length, 1, `expected one data archive in ${site}, found: ${files.join(', ') || 'none'}`);
  return files[0];
}

// Runs in the page before its scripts: keeps every AudioContext the page makes and listens, through
// an analyser, to what reaches each context's output, so a test can see the sound and its clock.
function listen_to_audio() {
  const contexts = [];
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (!Base) continue;
    window[name] = class extends Base {
      constructor(...args) {
        super(...args);
        contexts.push(this);
      }
    };
  }
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const c = target.context;
      if (!c.test_analyser) c.test_analyser = c.createAnalyser();
      connect.call(this, c.test_analyser);
    }
    return connect.call(this, target, ...rest);
  };
  window.test_audio = () => contexts.map((c) => {
    let peak = 0;
    if (c.test_analyser) {
      const samples = new Float32Array(c.test_analyser.fftSize);
      c.test_analyser.getFloatTimeDomainData(samples);
      for (const v of samples) peak = Math.max(peak, Math.abs(v));
    }
    return { state: c.state, time: c.currentTime, peak };
  });
  window.test_audio_suspend = (on) => Promise.all(contexts.map((c) => (on ? c.suspend() : c.resume())));
}

// The picture on the page's canvas now: a hash of its pixels and the share of them that are not black.
function canvas_state() {
  const c = document.querySelector('canvas');
  if (!c || !c.width || !c.height) return null;
  const copy = document.createElement('canvas');
  copy.width = c.width;
  copy.height = c.height;
  const g = copy.getContext('2d');
  g.drawImage(c, 0, 0);
  const d = g.getImageData(0, 0, copy.width, copy.height).data;
  let hash = 2166136261;
  let lit = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (d[i] + d[i + 1] + d[i + 2] > 24) ++lit;
    hash = Math.imul(hash ^ (d[i] | (d[i + 1] << 8) | (d[i + 2] << 16)), 16777619);
  }
  return { hash: hash >>> 0, lit: lit / (d.length / 4) };
}

// The distinct pictures the canvas shows over `seconds`, sampled every 100 ms.
async function pictures_over(s, seconds) {
  const seen = new Set();
  for (let i = 0; i < seconds * 10; ++i) {
    const state = await s.evaluate(canvas_state);
    if (state) seen.add(state.hash);
    await s.sleep(0.1);
  }
  return seen.size;
}

// The site's archive made again by the native toolkit from the native build's data, with `file` cut
// to its first `keep` bytes.
function pack_with_file_cut(file, keep) {
  const data = join(native_dir, 'data');
  const dir = mkdtempSync(join(tmpdir(), 'tavelune-damaged-'));
  try {
    const names = readdirSync(data).filter((f) => f !== 'tavelune.mp3' && !f.startsWith('.')).sort();
    assert.ok(names.includes(file), `${data} has no ${file}`);
    for (const f of names) {
      if (f === file) writeFileSync(join(dir, f), readFileSync(join(data, f)).subarray(0, keep));
      else symlinkSync(join(data, f), join(dir, f));
    }
    writeFileSync(join(dir, '.empty'), '');
    execFileSync(join(native_dir, 'velmora'), ['pack', join(dir, '.archive'), join(dir, '.empty'), ...names],
      { cwd: dir, stdio: 'pipe' });
    return readFileSync(join(dir, '.archive'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('the browser build', { skip }, () => {
  before(() => mkdirSync(out, { recursive: true }));

  test('the whole show on the fixed step shows the native frames', { timeout: 900_000 }, () =>
    compare_show('show', ['-fps', '60', '-digest'], show_bounds, 'show'));

  test('the hidden show on the fixed step shows the native frames', { timeout: 600_000 }, () =>
    compare_show('hidden', ['-ripple', '-escat', '90', '-fps', '60', '-digest'], hidden_bounds, 'hidden show'));

  test('real time from a click: frames advance with the music, the clock stops with it, ESC ends the show',
    { timeout: 180_000 }, async () => {
      // From the tunnel, where every frame moves.
      const s = await open_page(site, { query: '-start 60', init: listen_to_audio,
        console_file: join(out, 'realtime-web.txt'), timeout_s: 150 });
      try {
        const audio = () => s.evaluate(() => window.test_audio());
        // Started: the sound runs and the picture moves (after the unseen minute before the tunnel).
        const playing = async () => (await audio()).some((a) => a.state === 'running') &&
          (await pictures_over(s, 1)) >= 5;
        await start_show(s, playing, 60);
        const moving = await pictures_over(s, 2);
        const picture = await s.evaluate(canvas_state);
        await s.screenshot(join(out, 'realtime.png'));
        assert.ok(moving >= 10, `the picture changed only ${moving} times in 2 s of play`);
        assert.ok(picture.lit > 0.2, `the picture is ${Math.round((1 - picture.lit) * 100)}% black`);
        let peak = 0;
        for (let i = 0; i < 10; ++i, await s.sleep(0.1)) peak = Math.max(peak, ...(await audio()).map((a) => a.peak));
        assert.ok(peak > 0.01, `no sound reaches the output (peak ${peak})`);

        // The show's clock is the music heard: with the sound held, the picture holds too.
        await s.evaluate(() => window.test_audio_suspend(true));
        await s.sleep(0.5);
        const held = await pictures_over(s, 1.5);
        await s.evaluate(() => window.test_audio_suspend(false));
        assert.equal(held, 1, `with the sound held the picture changed ${held - 1} times`);
        const again = await pictures_over(s, 1);
        assert.ok(again >= 5, `after the sound went on again the picture changed only ${again} times in 1 s`);

        await s.press('Escape');
        let text = '';
        for (let i = 0; i < 20 && !/again/i.test(text); ++i, await s.sleep(0.25)) text = await s.text();
        assert.match(text, /again/i, 'after ESC the page offers to play again');
        assert.ok((await pictures_over(s, 1)) <= 1, 'after ESC the picture still moves');
      } finally {
        await s.close();
      }
    });

  // Damaged two ways: cut in half (the page finds no directory at its end), and whole but with one
  // file cut short inside it (the program's own loader finds it).
  const damages = [
    { name: 'cut in half', names: () => archive_name(),
      make: () => { const a = readFileSync(join(site, archive_name())); return a.subarray(0, a.length >> 1); } },
    { name: 'a formula file inside it cut short', names: () => 'fogfunc.exp',
      make: () => pack_with_file_cut('fogfunc.exp', 10) },
  ];
  for (const d of damages) {
    test(`a damaged archive, ${d.name}: the page shows the panic message naming the file`, { timeout: 120_000 }, async () => {
      const name = archive_name();
      const s = await open_page(site, { replace: { [`/${name}`]: d.make() },
        console_file: join(out, `damaged-${d.names()}-web.txt`), timeout_s: 90 });
      try {
        const panic = /velmora system panic: (.+)/;
        await start_show(s, async () => s.lines.some((l) => panic.test(l)), 30).catch(() => {});
        const { line } = await s.wait_for_line(panic, { wait_s: 10 });
        const message = panic.exec(line)[1].trim();
        assert.ok(message.includes(d.names()), `the message names ${d.names()}: ${message}`);
        let text = '';
        for (let i = 0; i < 10 && !text.includes(message); ++i, await s.sleep(0.5)) text = await s.text();
        await s.screenshot(join(out, `damaged-${d.names()}.png`));
        assert.ok(text.includes(message), `the page does not show the panic message "${message}"; it shows: ` +
          JSON.stringify(text.slice(0, 300)));
      } finally {
        await s.close();
      }
    });
  }
});
