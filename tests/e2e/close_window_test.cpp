// Closing a window the way a window manager does, while other programs' windows come and go:
// several hosts end at the same time in the end-to-end runs, and a window that vanishes in
// the middle of the search must not end the test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_process.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kinlume::e2e {
namespace {

void mark_owner(Display* display, Window window, pid_t pid) {
  const unsigned long value = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
}

TEST(CloseWindow, ReachesItsWindowWhileOtherWindowsComeAndGo) {
  XInitThreads();
  Display* mine = XOpenDisplay(nullptr);
  ASSERT_NE(mine, nullptr);
  const pid_t owner = ::getpid() + 100000;  // a process id no real window carries here
  const Window target =
      XCreateSimpleWindow(mine, DefaultRootWindow(mine), 0, 0, 10, 10, 0, 0, 0);
  mark_owner(mine, target, owner);
  XMapWindow(mine, target);
  XSync(mine, False);

  // Another program's windows, each mapped and gone again within a moment.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    Display* other = XOpenDisplay(nullptr);
    std::vector<Window> windows(4);
    while (!stop) {
      for (Window& w : windows) {
        w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
        mark_owner(other, w, ::getpid());
        XMapWindow(other, w);
      }
      XFlush(other);
      for (Window w : windows) XDestroyWindow(other, w);
      XFlush(other);
    }
    XCloseDisplay(other);
  });

  constexpr int kCloses = 100;
  for (int i = 0; i < kCloses; ++i) close_windows_of(owner);
  stop = true;
  churn.join();

  const Atom delete_window = XInternAtom(mine, "WM_DELETE_WINDOW", False);
  int asked = 0;
  XSync(mine, False);
  while (XPending(mine) > 0) {
    XEvent event;
    XNextEvent(mine, &event);
    if (event.type == ClientMessage && event.xclient.window == target &&
        static_cast<Atom>(event.xclient.data.l[0]) == delete_window)
      ++asked;
  }
  XCloseDisplay(mine);
  EXPECT_EQ(asked, kCloses);
}

}  // namespace
}  // namespace kinlume::e2e
