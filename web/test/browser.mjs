// Plays a page of the web build in headless Chromium: serves a directory on 127.0.0.1, opens the page
// with a query string, keeps every console line (and into a file when asked), and lets a test click,
// press keys, wait for a line, take a screenshot and read the page's text. Every session is bounded
// in time and always closes its browser and its server.
//
// As a program:  node browser.mjs SITE [options]
//   --query Q           query string (without the "?"), e.g. "-fps 60 -digest"
//   --console FILE      every console line into FILE as it comes
//   --until REGEX       stop at the first console line matching REGEX (exit 1 if it never comes)
//   --timeout SECONDS   the whole session's bound (default 120)
//   --click             click the page once it has loaded (starts the show)
//   --autoplay          let audio start without a gesture
//   --screenshot FILE   a PNG of the page at the end
//   --text              print the page's visible text at the end
import { createReadStream, createWriteStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const chromium_path = process.env.CHROMIUM || '/usr/bin/chromium';

const mime_types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.mp3': 'audio/mpeg',
  '.txt': 'text/plain; charset=utf-8',
};

export function mime_type(path) {
  return mime_types[extname(path).toLowerCase()] || 'application/octet-stream';
}

// Serves `root` on 127.0.0.1 at a free port. `replace` maps a URL path ("/tavelune.dat") to bytes
// served in its place, so a test can hand the page a damaged file without copying the site.
export async function serve(root, { replace = {} } = {}) {
  const base = resolve(root);
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    requests.push(path);
    const reply = (status, headers, body) => {
      res.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return reply(405, {}, 'method not allowed\n');
    if (Object.hasOwn(replace, path)) {
      const body = Buffer.from(replace[path]);
      return reply(200, { 'Content-Type': mime_type(path), 'Content-Length': body.length }, body);
    }
    const file = resolve(base, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) return reply(403, {}, 'outside the site\n');
    let size;
    try {
      const st = statSync(file);
      if (!st.isFile()) throw new Error('not a file');
      size = st.size;
    } catch {
      return reply(404, { 'Content-Type': 'text/plain' }, `no ${path}\n`);
    }
    res.writeHead(200, { 'Content-Type': mime_type(file), 'Content-Length': size, 'Cache-Control': 'no-store' });
    if (req.method === 'HEAD') return res.end();
    createReadStream(file).pipe(res);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}

export const chromium_flags = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-fake-ui-for-media-stream',
];

// Opens SITE's page with `query` in a new headless Chromium. Returns a session; call close() on it
// (it is also closed by itself after `timeout_s`, and then every wait fails).
// `init` is a function run in the page before any of its own scripts.
export async function open_page(site, { query = '', console_file, autoplay = false, timeout_s = 120,
  replace = {}, viewport = { width: 960, height: 600 }, init } = {}) {
  const server = await serve(site, { replace });
  const profile = mkdtempSync(join(tmpdir(), 'tavelune-chromium-'));
  const lines = [];
  const waiters = new Set();
  const log = console_file ? createWriteStream(console_file) : null;
  let browser;
  let closed = false;
  let expired = false;

  const add_line = (text) => {
    lines.push(text);
    log?.write(text + '\n');
    for (const w of waiters) w.check();
  };
  const close = async () => {
    if (closed) return;
    closed = true;
    clearTimeout(deadline);
    for (const w of waiters) w.fail(new Error(expired ? `the session's ${timeout_s} s ran out` : 'the session was closed'));
    const proc = browser?.process();
    try {
      await Promise.race([browser?.close(), new Promise((ok) => setTimeout(ok, 5000))]);
    } catch {
      // The browser may already be gone; the kill below makes sure.
    }
    if (proc && proc.exitCode === null) proc.kill('SIGKILL');
    await server.close();
    if (log) await new Promise((ok) => log.end(ok));
    rmSync(profile, { recursive: true, force: true });
  };
  const deadline = setTimeout(() => {
    expired = true;
    close();
  }, timeout_s * 1000);

  try {
    browser = await puppeteer.launch({
      executablePath: chromium_path,
      headless: true,
      // Our own flags only: puppeteer's defaults include --mute-audio, and the real-time test wants sound.
      ignoreDefaultArgs: true,
      args: [
        ...chromium_flags,
        `--user-data-dir=${profile}`,
        ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : []),
        'about:blank',
      ],
      defaultViewport: viewport,
      protocolTimeout: timeout_s * 1000,
    });
    const page = (await browser.pages())[0] || (await browser.newPage());
    page.on('console', (m) => add_line(m.text()));
    page.on('pageerror', (e) => add_line(`pageerror: ${e.message}`));
    page.on('requestfailed', (r) => add_line(`requestfailed: ${r.url()} ${r.failure()?.errorText ?? ''}`));
    if (init) await page.evaluateOnNewDocument(init);
    const url = server.url + (query ? '?' + encodeURI(query).replace(/#/g, '%23') : '');
    await page.goto(url, { waitUntil: 'load', timeout: timeout_s * 1000 });

    return {
      page,
      browser,
      url,
      lines,
      requests: server.requests,
      // Resolves with the first line from index `from` on that matches; rejects after `wait_s`.
      wait_for_line(pattern, { wait_s = timeout_s, from = 0 } = {}) {
        return new Promise((ok, fail) => {
          let next = from;
          const w = {
            check() {
              for (; next < lines.length; ++next) {
                if (pattern.test(lines[next])) {
                  done();
                  return ok({ line: lines[next], index: next });
                }
              }
            },
            fail(e) {
              done();
              fail(e);
            },
          };
          const timer = setTimeout(() => w.fail(new Error(`no console line matching ${pattern} within ${wait_s} s` +
            (lines.length ? `; the last: ${JSON.stringify(lines.at(-1))}` : '; the page printed nothing'))), wait_s * 1000);
          const done = () => {
            clearTimeout(timer);
            waiters.delete(w);
          };
          if (closed) return w.fail(new Error('the session is closed'));
          waiters.add(w);
          w.check();
        });
      },
      async click(selector) {
        if (selector) await page.click(selector);
        else await page.mouse.click(viewport.width / 2, viewport.height / 2);
      },
      // Held for `hold_s`, as a person's key press is: the show reads keys once a frame.
      press: (key, hold_s = 0.1) => page.keyboard.press(key, { delay: hold_s * 1000 }),
      screenshot: (path) => page.screenshot({ path, type: 'png' }),
      text: () => page.evaluate(() => document.body?.innerText ?? ''),
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      sleep: (s) => new Promise((ok) => setTimeout(ok, s * 1000)),
      close,
    };
  } catch (e) {
    await close();
    throw e;
  }
}

// Whether this machine can run the browser tests at all.
export function chromium_present() {
  try {
    return statSync(chromium_path).isFile();
  } catch {
    return false;
  }
}

async function main(argv) {
  const opts = { timeout: 120 };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--query') opts.query = value();
    else if (a === '--console') opts.console = value();
    else if (a === '--until') opts.until = new RegExp(value());
    else if (a === '--timeout') opts.timeout = Number(value());
    else if (a === '--click') opts.click = true;
    else if (a === '--autoplay') opts.autoplay = true;
    else if (a === '--screenshot') opts.screenshot = value();
    else if (a === '--text') opts.text = true;
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else positional.push(a);
  }
  if (positional.length !== 1) throw new Error('usage: node browser.mjs SITE [--query Q] [--console FILE] ' +
    '[--until REGEX] [--timeout S] [--click] [--autoplay] [--screenshot FILE] [--text]');
  const s = await open_page(positional[0], { query: opts.query, console_file: opts.console,
    autoplay: opts.autoplay, timeout_s: opts.timeout });
  let status = 0;
  try {
    if (opts.click) await s.click();
    if (opts.until) {
      try {
        const { line } = await s.wait_for_line(opts.until, { wait_s: Math.max(1, opts.timeout - 10) });
        console.log(`found: ${line}`);
      } catch (e) {
        console.error(e.message);
        status = 1;
      }
    } else {
      await s.sleep(Math.min(5, opts.timeout / 2));
    }
    if (opts.screenshot) await s.screenshot(opts.screenshot);
    if (opts.text) console.log(await s.text());
  } finally {
    await s.close();
  }
  console.log(`${s.lines.length} console lines`);
  return status;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (e) => {
    console.error(`browser.mjs: ${e.message}`);
    process.exit(1);
  });
}
