#pragma once
// The link-opening service: `open_url` within the global URL scope, and
// `reveal_item_in_dir`. `open_path` is offered but not granted, so the permission
// check refuses it before it gets here.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "host/services/command_table.hpp"
#include "platform/desktop.hpp"

namespace kinlume::services {

// How targets reach the desktop. Tests replace it so that nothing is ever opened.
struct OpenerLauncher {
  std::function<Result<void>(const std::string& target, const std::optional<std::string>& with)>
      open;
  // Answers through `done`, possibly later (the desktop is asked without blocking).
  std::function<void(const std::vector<std::string>& paths, std::function<void(Result<void>)> done)>
      reveal;
};

// The desktop's handlers (OS layer). Inline, so that only the host links the OS layer.
inline OpenerLauncher desktop_launcher() {
  return {platform::open_with_desktop, platform::reveal_in_file_manager};
}

// Programs a page may name in `with`: web browsers and the desktop's own openers, by
// bare name. An arbitrary program name would let page content start any program.
bool opener_program_allowed(std::string_view program);

// Opens a URL with the desktop's handler when the service's URL scope allows it (and the
// program, when one is named, is one a page may name); otherwise the refusal text. The one
// rule for every way a link leaves the window: `open_url`, and a new window the page asked for.
Result<void> open_url_outside(const OpenerLauncher& launcher, const std::string& url,
                              const std::optional<std::string>& with);

class OpenerService : public CommandTable {
 public:
  explicit OpenerService(OpenerLauncher launcher);
};

}  // namespace kinlume::services
