// Compares two runs' frame digests (one "frame<TAB>time<TAB>hash" line per frame shown, as
// `-digest` prints them) scene by scene, against a bound of differing frames per scene.

const digest_line = /^(\d+)\t(\d+\.\d+)\t([0-9a-f]{16})$/;

// The digest lines among whatever else a run printed, in order.
export function parse_digests(lines) {
  const frames = [];
  for (const line of lines) {
    const m = digest_line.exec(line.trim());
    if (m) frames.push({ frame: Number(m[1]), time: m[2], hash: m[3] });
  }
  return frames;
}

// The per-scene rows of a `-bench` report: "index<TAB>name<TAB>frames<TAB>ms<TAB>fps".
export function parse_bench_scenes(lines) {
  const scenes = [];
  for (const line of lines) {
    const f = line.trim().split('\t');
    if (f.length === 5 && /^\d+$/.test(f[0]) && /^\d+$/.test(f[2])) scenes.push({ name: f[1], frames: Number(f[2]) });
  }
  return scenes;
}

// Names each frame of `frames` (a run's digests in order) by the scene that showed it: the bench
// report charges consecutive frames to the scenes in timeline order. When the report does not add
// up to the run (a run outside the timeline, such as the hidden show), every frame gets `fallback`.
export function label_scenes(frames, scenes, fallback) {
  const shown = scenes.filter((s) => s.frames > 0);
  const total = shown.reduce((n, s) => n + s.frames, 0);
  if (total !== frames.length) return frames.map(() => fallback);
  return shown.flatMap((s) => Array(s.frames).fill(s.name));
}

// Checks `web` against `native` frame by frame. `bounds` maps a scene name to how many of its frames
// may differ (absent: none). Every frame the native run showed must be there with the same number
// and time; the web run may show no others. Returns { ok, problems, scenes } where problems are
// sentences naming the scene and the first frame that broke its bound.
export function compare_runs(native, web, labels, bounds = {}) {
  const problems = [];
  const by_frame = new Map(web.map((f) => [f.frame, f]));
  const stats = new Map();
  const seen = new Set();
  native.forEach((n, i) => {
    const scene = labels[i];
    if (!stats.has(scene)) stats.set(scene, { scene, frames: 0, differ: 0, missing: 0, first: null });
    const s = stats.get(scene);
    ++s.frames;
    const w = by_frame.get(n.frame);
    seen.add(n.frame);
    if (!w || w.time !== n.time) {
      ++s.missing;
      s.first_missing ??= { native: n, web: w };
      return;
    }
    if (w.hash !== n.hash) {
      ++s.differ;
      s.first ??= { native: n, web: w };
    }
  });
  for (const s of stats.values()) {
    if (s.missing) {
      const { native: n, web: w } = s.first_missing;
      problems.push(`${s.scene}: ${s.missing} of ${s.frames} frames missing or at another time, the first frame ${n.frame} ` +
        `(native t=${n.time}, web ${w ? 't=' + w.time : 'has no such frame'})`);
    }
    const allowed = bounds[s.scene] ?? 0;
    if (s.differ > allowed) {
      const { native: n, web: w } = s.first;
      problems.push(`${s.scene}: ${s.differ} of ${s.frames} frames differ (${allowed} allowed), the first frame ${n.frame} ` +
        `at t=${n.time}: native ${n.hash}, web ${w.hash}`);
    }
  }
  const extra = web.filter((f) => !seen.has(f.frame));
  if (extra.length) {
    problems.push(`the web run showed ${extra.length} frames the native run did not, the first frame ${extra[0].frame} ` +
      `at t=${extra[0].time}`);
  }
  for (const scene of Object.keys(bounds)) {
    if (!stats.has(scene)) problems.push(`a bound names the scene "${scene}", which the native run never showed`);
  }
  return { ok: problems.length === 0, problems, scenes: [...stats.values()] };
}

// One line per scene, for the log: frames, how many differ, and the first that does.
export function summary(scenes) {
  return scenes.map((s) => `${s.scene}: ${s.frames} frames, ${s.differ} differ` +
    (s.first ? ` (first ${s.first.native.frame}, t=${s.first.native.time})` : '') +
    (s.missing ? `, ${s.missing} missing` : '')).join('\n');
}
