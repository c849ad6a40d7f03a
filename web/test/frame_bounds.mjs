// How many frames of each scene may differ between the browser and the native program on the fixed
// 60 Hz step. A scene not named here must match frame for frame. Only the formula-driven scenes are
// named: the native program compiles each formula to x87 code with 80-bit intermediates, the browser
// evaluates the same tree in 64-bit doubles, so a sample that lands on a rounding edge can come out
// one step apart.
export const show_bounds = {};

export const hidden_bounds = {};
