// How many frames of each scene may differ between the browser and the native program on the fixed
// 60 Hz step; a scene not named here must match frame for frame.
//
// The formula-driven pictures are where the two could part: natively each formula runs as x87 code
// with 80-bit intermediates, in the browser the same tree is evaluated in 64-bit doubles, so a
// sample on a rounding edge could land one step apart. Measured over the whole show and 90 s of the
// hidden show, none did: every frame of smoke (695), fog (401), wave (240) and the hidden show
// (5401) matched. The runs are deterministic, so the bound stays at none; a change that makes them
// part shows here, scene and first frame named, and its bound is written down with its reason.
export const show_bounds = { smoke: 0, fog: 0, wave: 0 };

export const hidden_bounds = { 'hidden show': 0 };
