// The frame comparison the browser tests rest on: it must name the scene and the first frame that
// breaks a bound, and let nothing through that a reader of the digests would call different.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compare_runs, label_scenes, parse_bench_scenes, parse_digests } from './digest_compare.mjs';

const hash = (n) => n.toString(16).padStart(16, '0');
// Frames 1..6 at 60 per second; scenes "a" (frames 1-3) and "b" (frames 4-6).
const native_lines = [1, 2, 3, 4, 5, 6].map((f) => `${f}\t${(f / 60).toFixed(6)}\t${hash(f * 977)}`);
const bench_lines = ['1\ta\t3\t0.5000\t2000.0', '2\tb\t3\t0.2500\t4000.0', '3\tnever\t0\t0.0000\t0.0', 'load\t0.100'];

function web_with(change) {
  const lines = [...native_lines];
  change(lines);
  return lines;
}
const with_hash = (i, h) => (lines) => { lines[i] = lines[i].replace(/[0-9a-f]{16}$/, hash(h)); };

test('parsing keeps the digest lines and the bench rows and nothing else', () => {
  const frames = parse_digests(['tavelune: loading', ...native_lines, 'load\t0.1', '7\t0.1\tnot-a-hash']);
  assert.equal(frames.length, 6);
  assert.deepEqual(frames[3], { frame: 4, time: '0.066667', hash: hash(4 * 977) });
  assert.deepEqual(parse_bench_scenes(bench_lines), [
    { name: 'a', frames: 3 }, { name: 'b', frames: 3 }, { name: 'never', frames: 0 }]);
});

test('frames are named by the scenes the bench report charges them to, or all by one name when it does not add up', () => {
  const frames = parse_digests(native_lines);
  assert.deepEqual(label_scenes(frames, parse_bench_scenes(bench_lines), 'x'), ['a', 'a', 'a', 'b', 'b', 'b']);
  assert.deepEqual(label_scenes(frames, [{ name: 'a', frames: 0 }], 'hidden'), Array(6).fill('hidden'));
  assert.deepEqual(label_scenes(frames, [{ name: 'a', frames: 5 }], 'x'), Array(6).fill('x'));
});

const cases = [
  { name: 'the same frames', web: web_with(() => {}), ok: true },
  { name: 'one frame differs where none may', web: web_with(with_hash(4, 1)),
    problem: /^b: 1 of 3 frames differ \(0 allowed\), the first frame 5 at t=0\.083333: native 0+1315, web 0+1$/ },
  { name: 'two frames differ where two may', web: web_with((l) => { with_hash(0, 1)(l); with_hash(2, 2)(l); }),
    bounds: { a: 2 }, ok: true },
  { name: 'three frames differ where two may', web: web_with((l) => [0, 1, 2].forEach((i) => with_hash(i, 9)(l))),
    bounds: { a: 2 }, problem: /^a: 3 of 3 frames differ \(2 allowed\), the first frame 1 / },
  { name: 'a bound for one scene lets nothing through in another', web: web_with(with_hash(3, 1)),
    bounds: { a: 3 }, problem: /^b: 1 of 3 frames differ \(0 allowed\), the first frame 4 / },
  { name: 'a frame is missing', web: web_with((l) => l.splice(1, 1)),
    problem: /^a: 1 of 3 frames missing or at another time, the first frame 2 \(native t=0\.033333, web has no such frame\)$/ },
  { name: 'the web run stops early', web: native_lines.slice(0, 4), problem: /^b: 2 of 3 frames missing/ },
  { name: 'a frame at another show time', web: web_with((l) => { l[5] = l[5].replace('0.100000', '0.116667'); }),
    problem: /^b: 1 of 3 frames missing or at another time, the first frame 6 \(native t=0\.100000, web t=0\.116667\)$/ },
  { name: 'the web run shows frames the native one did not', web: [...native_lines, `7\t0.116667\t${hash(1)}`],
    problem: /^the web run showed 1 frames the native run did not, the first frame 7 at t=0\.116667$/ },
  { name: 'a bound for a scene that never played', web: web_with(() => {}), bounds: { fgo: 10 },
    problem: /^a bound names the scene "fgo", which the native run never showed$/ },
];

for (const c of cases) {
  test(`comparing runs: ${c.name}`, () => {
    const native = parse_digests(native_lines);
    const labels = label_scenes(native, parse_bench_scenes(bench_lines), 'x');
    const result = compare_runs(native, parse_digests(c.web), labels, c.bounds);
    if (c.ok) {
      assert.deepEqual(result.problems, []);
      assert.equal(result.ok, true);
    } else {
      assert.equal(result.ok, false);
      assert.equal(result.problems.length, 1, result.problems.join('\n'));
      assert.match(result.problems[0], c.problem);
    }
  });
}
