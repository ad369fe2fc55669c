#pragma once

struct _XDisplay;

namespace velmar::overlay {

// Qt's own X connection; null on another windowing system.
_XDisplay* qtDisplay();

// What Qt has no API for on X11, done on Qt's own X connection. Each does nothing on another
// windowing system.

// Puts a window on every workspace: _NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE_STICKY.
void makeSticky(unsigned long window);
// The window holding the X input focus now (0 when none or no X11).
unsigned long inputFocus();
// Hands the input focus to `window` (0: the pointer's window).
void setInputFocus(unsigned long window);

}  // namespace velmar::overlay
