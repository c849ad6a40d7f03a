#pragma once
// The key state both window implementations feed: key events in, and the two points around each
// present where a remembered ESC press is looked at. See s_keys in platform/window.h.

// A key went down or up (`repeat`: the key's auto-repeat while held).
void key_event(int vk, bool down, bool repeat);
// Around each present: the show looks at ESC after a present has returned, so once one has
// returned after the press and the next begins, the press has been seen.
void escape_present_begins();
void escape_present_ends();
