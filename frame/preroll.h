#pragma once
// Starting at a chosen show time (-start T). The scenes before T still run, every frame of them
// on a fixed step, so scenes that carry state from frame to frame arrive at T as they would; the
// frames are only not shown. In real-time play the clock and the audio are held to a 60 Hz step
// until then, and let go at the first frame at or after T: the music plays on from there. A run
// on the fixed step keeps its own step throughout, so its frames from T on are the frames of an
// uninterrupted run.

// From the options, before the show begins; 0 starts at the beginning as usual.
void preroll_set_start(double seconds);
// Where the show's clock starts (the timeline, or the hidden part).
void preroll_begin();
