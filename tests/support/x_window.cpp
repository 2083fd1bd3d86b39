/*
 * Looks up five Xlib functions at run time and uses them to send one window a client message, over
 * a display connection opened and closed within the call.
 */
#include "tests/support/x_window.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace korax::testsupport {

// Xlib is loaded here, the test program being linked without it.
bool close_window(const std::string& display, unsigned long window) {
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW);
  if (xlib == nullptr) return false;
  auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(xlib, "XOpenDisplay"));
  auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(xlib, "XInternAtom"));
  auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
      ::dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(xlib, "XFlush"));
  auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(xlib, "XCloseDisplay"));
  bool sent = false;
  // dlsym gives null for a name it cannot find, so nothing is called unless all five were found.
  if (open && atom && send && flush && close) {
    if (Display* d = open(display.c_str())) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      // A nonzero status means only that Xlib could encode the event, not that the window has
      // closed or even exists.
      sent = send(d, window, False, NoEventMask, &e) != 0;
      flush(d);
      close(d);
    }
  }
  ::dlclose(xlib);
  return sent;
}

}  // namespace korax::testsupport
