/*
 * Tries out the web view's sandbox before the engine depends on it. Both helper programs must be
 * executable, then bubblewrap must run a trivial program inside new namespaces. The first failure
 * ends the probe with its reason, and the call blocks until bubblewrap has exited.
 */
#include "platform/linux/sandbox_probe.hpp"

#include <glib.h>
#include <unistd.h>

#include <string>

namespace kinlume::platform {
namespace {

// Where the engine looks for them (its build names the paths, as Debian's packages install).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Null, empty text or a leading newline gives "no reason given"; "a\nb" gives "a".
std::string first_line(const char* text) {
  std::string line = text != nullptr ? text : "";
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "no reason given" : line;
}

}  // namespace

Result<void> sandbox_can_start() {
  const std::string needs = " (the window's renderer runs in bubblewrap's sandbox)";
  for (const char* program : {kBubblewrap, kDbusProxy}) {
    // A file that exists but may not be executed fails this test too.
    if (::access(program, X_OK) != 0) {
      return fail("the web view's sandbox cannot start: " + std::string(program) + " is missing" +
                  needs);
    }
  }
  // The namespaces the sandbox is made of, around a program that does nothing.
  const char* argv[] = {kBubblewrap,
                        "--ro-bind",
                        "/",
                        "/",
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--unshare-net",
                        "--die-with-parent",
                        "/bin/true",
                        nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                   nullptr, nullptr, &err, &status, &error);
  // Here the program never started, so the reason comes from GLib rather than from its error
  // output.
  if (!ran) {
    std::string why = error != nullptr ? error->message : "bwrap did not start";
    g_clear_error(&error);
    g_free(err);
    return fail("the web view's sandbox cannot start: " + why + needs);
  }
  // False for a nonzero exit code or a death by signal; bubblewrap's first line on stderr then
  // says why.
  const bool ok = g_spawn_check_wait_status(status, nullptr);
  std::string why = first_line(err);
  g_free(err);
  if (!ok) return fail("the web view's sandbox cannot start: " + why + needs);
  return {};
}

}  // namespace kinlume::platform
