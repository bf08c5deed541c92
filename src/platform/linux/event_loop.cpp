// The GTK event loop and the program's windows.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/web_window.hpp"
#include "platform/window.hpp"

namespace kinlume::platform {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

class GtkPlatform final : public Platform {
 public:
  Result<Window*> create_window(const WindowSettings& settings, WebViewSetup setup) override {
    // Closing the last window ends the loop with code 0, as closing the app does.
    auto window = WebWindow::create(
        settings, std::move(setup),
        [this] {
          if (open_windows_ == 1) begin_ending();
        },
        [this] {
          if (--open_windows_ == 0) quit(0);
        });
    if (!window) return std::move(window).take_error();
    ++open_windows_;
    windows_.push_back(std::move(window).value());
    return windows_.back().get();
  }

  int run(std::function<void()> on_ready) override {
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    if (!quitting_) gtk_main();
    // Tasks posted from now on, or still waiting, never run: tearing the windows down may
    // turn the main context once more, and a task may refer to a window that is going.
    *loop_open_ = false;
    begin_ending();
    windows_.clear();
    return exit_code_;
  }

  void post(std::function<void()> task) override {
    struct Posted {
      std::shared_ptr<const bool> loop_open;
      std::function<void()> task;
    };
    auto* posted = new Posted{loop_open_, std::move(task)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Posted*>(data);
          if (*p->loop_open) p->task();
          return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<Posted*>(data); });
  }

  void quit(int code) override {
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void on_ending(std::function<void()> hook) override { ending_hook_ = std::move(hook); }

 private:
  void begin_ending() {
    auto hook = std::move(ending_hook_);
    ending_hook_ = nullptr;
    if (hook) hook();
  }

  std::vector<std::unique_ptr<WebWindow>> windows_;
  int open_windows_ = 0;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::function<void()> ending_hook_;
  // Read and written on the main thread only; shared with the tasks waiting to run.
  std::shared_ptr<bool> loop_open_ = std::make_shared<bool>(true);
};

}  // namespace

Result<std::unique_ptr<Platform>> Platform::create(std::string_view app_id) {
  g_set_prgname(std::string(app_id).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("failed to initialize the window system: cannot open display " +
                env_or("DISPLAY", "(DISPLAY is not set)"));
  }
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>());
}

}  // namespace kinlume::platform
