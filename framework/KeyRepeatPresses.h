#pragma once

// Under X, asks the server to repeat a held key as presses alone. Without this X repeats a held
// key as pairs of release and press, and Qt tells such a pair from the operator's own letting go
// and pressing again only when both have reached it together, which a busy machine does not
// always manage: a held Space would now and then read as let go and pressed again, and end a jog
// early or start a step while the key is still held. True when the server does so; false
// elsewhere (another window system, no XKB).
bool RepeatHeldKeysAsPresses();
