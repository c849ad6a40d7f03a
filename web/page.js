// The page around the show: loads the program, the data archive and the soundtrack, starts the
// show on a click or key (browsers start sound only after a gesture), passes the query string as
// the command line, forwards keys, and shows the end of the show and any panic over the picture.
'use strict';
(() => {
  const archiveName = 'tavelune.dat';
  const soundtrackName = 'tavelune.mp3';

  const body = document.body;
  const canvas = document.getElementById('screen');
  const statusLine = document.getElementById('status');
  const hint = document.getElementById('hint');
  const again = document.getElementById('again');
  const message = document.getElementById('message');
  const fullscreenButton = document.getElementById('fullscreen');

  // The query string is the command line: "?-start 120", "?-fps 60 -digest", "?-ripple".
  const words = decodeURIComponent(location.search.slice(1).replace(/\+/g, ' '))
    .split(/[\s&]+/).filter((w) => w.length > 0);
  const line = words.join(' ').toLowerCase();
  const hasWord = (w) => words.some((x) => x.toLowerCase() === w);
  // The show's own option test: "-name" or "/name" anywhere in the line.
  const showOption = (name) => line.includes('-' + name) || line.includes('/' + name);
  // Fixed-step and headless runs hear nothing and need no gesture: they start by themselves.
  const fixedStep = ['-fps', '-digest', '-bench', '-headless'].some(hasWord);
  const silent = fixedStep || showOption('nosound');

  let state = 'loading';
  let wasmBinary = null;
  let archive = null;
  let soundtrack = null;
  let soundtrackBytes = null;
  let audioContext = null;
  let program = null;
  let startAsked = false;  // a click or key while the show was still loading

  function setStatus(text, hintText = '') {
    statusLine.textContent = text;
    hint.textContent = hintText;
  }

  // The message box: the panic's text stays on the page, in front of the last frame.
  function showMessage(caption, text, error) {
    document.getElementById('message-caption').textContent = caption;
    document.getElementById('message-text').textContent = text;
    message.hidden = false;
    message.classList.toggle('error', !!error);
    if (error) {
      state = 'ended';
      document.getElementById('panel').hidden = true;
    }
  }

  function panic(text) {
    console.error('velmora system panic: ' + text);
    body.classList.remove('playing');
    fullscreenButton.hidden = true;
    showMessage('velmora system panic', text, true);
  }

  async function fetchBytes(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`could not load ${name} (${response.status} ${response.statusText})`);
    return new Uint8Array(await response.arrayBuffer());
  }

  // The archive ends with its directory and a trailer naming it; a file without them is damaged,
  // and the show would only say so later, about some file it failed to find.
  function checkArchive(bytes) {
    const magic = 'velmora,';
    if (bytes.length < 16) return `${archiveName} is damaged: ${bytes.length} bytes, too short for an archive`;
    const tail = new TextDecoder('latin1').decode(bytes.subarray(bytes.length - 8));
    if (tail !== magic) return `${archiveName} is damaged: no archive directory at its end`;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    const count = view.getUint32(bytes.length - 16, true);
    const dataSize = view.getUint32(bytes.length - 12, true);
    if (count * 28 + dataSize + 16 > bytes.length) return `${archiveName} is damaged: its directory runs past its start`;
    return null;
  }

  async function decodeSoundtrack() {
    const Offline = window.OfflineAudioContext || window.webkitOfflineAudioContext;
    const bytes = await fetchBytes(soundtrackName);
    // Decoded at the file's own rate (the soundtrack is 44.1 kHz), the rate its position counts in.
    const context = new Offline(2, 1, 44100);
    // The decoder takes its buffer away; the program's file system keeps a copy.
    soundtrackBytes = bytes.slice();
    return await context.decodeAudioData(bytes.buffer);
  }

  async function load() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
      return panic('this browser cannot run WebAssembly, which the show is made of');
    if (typeof createTavelune !== 'function') return panic('tavelune.js did not load');
    const webAudio = !!(window.AudioContext || window.webkitAudioContext) &&
                     !!(window.OfflineAudioContext || window.webkitOfflineAudioContext);
    if (!webAudio && !showOption('nosound'))
      return panic('this browser has no Web Audio, and the show keeps time by its music ' +
                   '(add ?-nosound to the address to play it without sound)');
    setStatus('loading the show\u2026');
    let problem = null;
    const sound = showOption('nosound') ? Promise.resolve(null)
      : decodeSoundtrack().catch((e) => {
          // The program reports a soundtrack it cannot open, as natively.
          console.warn(`${soundtrackName}: ${e.message || e}`);
          return null;
        });
    try {
      [wasmBinary, archive] = await Promise.all([fetchBytes('tavelune.wasm'), fetchBytes(archiveName)]);
    } catch (e) {
      problem = e.message || String(e);
    }
    soundtrack = await sound;
    if (!problem && archive) problem = checkArchive(archive);
    if (problem) return panic(problem);
    state = 'ready';
    if (fixedStep || startAsked) return start();
    setStatus('Click or press a key to start.',
              'Your browser plays sound only after a click or key press. ESC ends the show; ' +
              'F or Alt+Enter switches to full screen.');
  }

  async function start() {
    if (state !== 'ready' && state !== 'ended') return;
    state = 'playing';
    message.hidden = true;
    again.hidden = true;
    if (!silent && !audioContext) {
      // Made on the gesture, so the browser lets it play; it waits, silent, until the program
      // starts its sound.
      const Context = window.AudioContext || window.webkitAudioContext;
      audioContext = new Context();
    }
    if (audioContext) audioContext.suspend().catch(() => {});
    setStatus('starting\u2026');
    try {
      program = await createTavelune({
        canvas,
        wasmBinary,
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
        tvSoundtrack: soundtrack,
        tvSoundtrackName: soundtrackName,
        tvAudioContext: audioContext,
        tvMessage: showMessage,
        tvDisplayUp: () => {
          body.classList.add('playing');
          fullscreenButton.hidden = false;
          canvas.focus();
        },
        tvEnded: ended,
        onExit: ended,
        onAbort: (what) => panic(`the program stopped: ${what}`),
      });
      // The program finds its archive where it looks for itself.
      program.FS.writeFile('/' + archiveName, archive);
      // The soundtrack lies in the program's current directory, as beside the native program;
      // what plays is the page's decoding of it.
      if (soundtrack && soundtrackBytes) program.FS.writeFile('/' + soundtrackName, soundtrackBytes);
      try {
        program.FS.mkdirTree('/proc/self');
      } catch (e) {
      }
      program.FS.symlink('/' + archiveName, '/proc/self/exe');
      program.callMain(words);
    } catch (e) {
      if (e && e.name === 'ExitStatus') return;
      panic(`the program could not start: ${e.message || e}`);
    }
  }

  function ended(code) {
    if (!program) return;  // the show's end and the program's exit both say so
    program = null;
    body.classList.remove('playing');
    fullscreenButton.hidden = true;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    if (state === 'ended' && !message.hidden) return;  // a panic already says what happened
    state = 'ended';
    document.getElementById('panel').hidden = false;
    setStatus(code === 0 ? 'The show has ended.' : `The show ended with status ${code}.`);
    again.hidden = false;
    again.focus();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.getElementById('stage').requestFullscreen().catch(() => {});
  }

  // Keys the show reads, by virtual-key code (the browser's keyCode values are those codes).
  function virtualKey(e) {
    const k = e.keyCode;
    if ((k >= 65 && k <= 90) || (k >= 48 && k <= 57) || k === 32) return k;
    if ([27, 13, 8, 9, 37, 38, 39, 40, 16, 17, 18].includes(k)) return k;
    if (k >= 112 && k <= 123) return k;
    return -1;
  }

  window.addEventListener('keydown', (e) => {
    if (state === 'loading' && ![16, 17, 18, 27].includes(e.keyCode)) startAsked = true;
    if (state === 'ready') {
      if (![16, 17, 18, 27].includes(e.keyCode)) {
        e.preventDefault();
        start();
      }
      return;
    }
    if (state !== 'playing' || !program) return;
    if ((e.keyCode === 13 && e.altKey) || (e.keyCode === 70 && !e.ctrlKey && !e.metaKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    const vk = virtualKey(e);
    if (vk < 0) return;
    if (vk < 112) e.preventDefault();  // no scrolling or focus moves; function keys stay the browser's
    program._web_key(vk, 1, e.repeat ? 1 : 0);
  });

  window.addEventListener('keyup', (e) => {
    if (state !== 'playing' || !program) return;
    const vk = virtualKey(e);
    if (vk >= 0) program._web_key(vk, 0, 0);
  });

  document.getElementById('stage').addEventListener('click', (e) => {
    if (e.target.tagName === 'BUTTON') return;
    // The browser remembers the gesture, so a click while loading starts the show once it is ready.
    if (state === 'loading') startAsked = true;
    if (state === 'ready') start();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
  fullscreenButton.addEventListener('click', toggleFullscreen);
  again.addEventListener('click', start);
  document.getElementById('message-again').addEventListener('click', () => {
    if (archive && wasmBinary) {
      document.getElementById('panel').hidden = false;
      start();
    } else {
      location.reload();
    }
  });
  window.addEventListener('error', (e) => {
    if (state === 'playing') panic(`the page failed: ${e.message}`);
  });

  load();
})();
