#pragma once
// What the window tests ask of an X server beyond the X tools' reach, kept apart from the
// tests themselves (Xlib's macros would meet GoogleTest's names).

#include <string>

namespace korax::testsupport {

// Asks window `window` on `display` to close as a window manager's close button does
// (WM_DELETE_WINDOW); false if the request could not be sent.
bool close_window(const std::string& display, unsigned long window);

}  // namespace korax::testsupport
