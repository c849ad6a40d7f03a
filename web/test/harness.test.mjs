// The harness the browser tests stand on: its server serves the site and nothing outside it, with the
// types a browser insists on (WebAssembly), and a session hears the page, drives it, and always ends.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium_present, mime_type, open_page, serve } from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const page = join(here, 'fixtures/page');

function get(url, path) {
  return new Promise((ok, fail) => {
    const r = request(new URL(url), { path, method: 'GET' }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    });
    r.on('error', fail);
    r.end();
  });
}

test('file types: the page, its code and WebAssembly get the types browsers require', () => {
  const cases = [
    ['index.html', 'text/html; charset=utf-8'],
    ['tavelune.js', 'text/javascript; charset=utf-8'],
    ['tavelune.wasm', 'application/wasm'],
    ['TAVELUNE.WASM', 'application/wasm'],
    ['tavelune.mp3', 'audio/mpeg'],
    ['tavelune.dat', 'application/octet-stream'],
    ['noextension', 'application/octet-stream'],
  ];
  for (const [file, type] of cases) assert.equal(mime_type(file), type, file);
});

test('the server: files of the site, replacements, and nothing outside the site', async () => {
  const server = await serve(page, { replace: { '/data.bin': Buffer.from('damaged') } });
  try {
    const cases = [
      { path: '/', status: 200, type: /^text\/html/, body: readFileSync(join(page, 'index.html')) },
      { path: '/page.js', status: 200, type: /^text\/javascript/ },
      { path: '/data.bin', status: 200, body: Buffer.from('damaged') },
      { path: '/missing.wasm', status: 404 },
      // Outside the site: refused, or normalised back into it where nothing has that name.
      // (the site is fixtures/page: two steps up is this directory)
      { path: '/../../harness.test.mjs', refused: true },
      { path: '/..%2F..%2Fharness.test.mjs', refused: true },
      { path: '/%2e%2e/%2e%2e/package.json', refused: true },
      { path: '/x%2F..%2F..%2F..%2Fpackage.json', refused: true },
    ];
    for (const c of cases) {
      const r = await get(server.url, c.path);
      if (c.refused) assert.ok(r.status === 403 || r.status === 404, `${c.path}: ${r.status}`);
      else assert.equal(r.status, c.status, c.path);
      if (c.type) assert.match(r.type, c.type, c.path);
      if (c.body) assert.deepEqual(r.body, c.body, c.path);
    }
  } finally {
    await server.close();
  }
});

describe('a session in headless Chromium', { skip: chromium_present() ? false : 'no Chromium' }, () => {
  test('hears the console, carries the query string, clicks, presses keys and reads the page', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tavelune-harness-'));
    const log = join(dir, 'console.txt');
    const s = await open_page(page, { query: '-fps 60 -digest', console_file: log, timeout_s: 60,
      replace: { '/data.bin': Buffer.alloc(17) } });
    try {
      await s.wait_for_line(/^query \?-fps 60 -digest$/, { wait_s: 10 });
      await s.wait_for_line(/^data 17 bytes$/, { wait_s: 10 });
      await s.click();
      await s.wait_for_line(/^clicked$/, { wait_s: 10 });
      await s.press('Escape');
      await s.wait_for_line(/^key Escape$/, { wait_s: 10 });
      assert.match(await s.text(), /pressed Escape/);
      await assert.rejects(s.wait_for_line(/never printed/, { wait_s: 0.5 }),
        /no console line matching \/never printed\/ within 0.5 s; the last: "key Escape"/);
    } finally {
      await s.close();
    }
    assert.match(readFileSync(log, 'utf8'), /^query .*\ndata 17 bytes\nclicked\nkey Escape\n$/);
    rmSync(dir, { recursive: true, force: true });
  });

  test('ends by itself at its time limit: the browser and the server are gone, waits fail', async () => {
    const s = await open_page(page, { timeout_s: 4 });
    const browser = s.browser.process();
    const waiting = s.wait_for_line(/never printed/, { wait_s: 60 });
    await assert.rejects(waiting, /the session's 4 s ran out/);
    await s.sleep(1);
    assert.notEqual(browser.exitCode ?? browser.signalCode, null, 'the browser still runs');
    await assert.rejects(get(s.url, '/'), /ECONNREFUSED/);
  });
});
