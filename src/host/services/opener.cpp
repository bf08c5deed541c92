#include "host/services/opener.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "host/bridge/acl.hpp"

namespace kinlume::services {

namespace {

constexpr std::array<std::string_view, 14> kPrograms = {
    "xdg-open",       "gio",
    "firefox",        "firefox-esr",
    "google-chrome",  "google-chrome-stable",
    "chromium",       "chromium-browser",
    "microsoft-edge", "brave-browser",
    "epiphany",       "vivaldi",
    "opera",          "thunderbird",
};

std::string not_allowed(const std::string& url) { return "Not allowed to open url " + url; }

// Whether the last part of `path` names an item inside a folder. With a trailing
// separator, "." or ".." the folder to show would be the item itself (or something above
// it), and a desktop without a file manager opens that folder with its default
// application: a file named "notes.txt/" would be opened, which no permission grants.
bool names_item_in_folder(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return !last.empty() && last != "." && last != "..";
}

}  // namespace

bool opener_program_allowed(std::string_view program) {
  return std::find(kPrograms.begin(), kPrograms.end(), program) != kPrograms.end();
}

Result<void> open_url_outside(const OpenerLauncher& launcher, const std::string& url,
                              const std::optional<std::string>& with) {
  if (!bridge::opener_url_allowed(url)) return fail(not_allowed(url));
  if (with.has_value() && !opener_program_allowed(*with)) {
    return fail("Not allowed to open url " + url + " with " + *with);
  }
  return launcher.open(url, with);
}

OpenerService::OpenerService(OpenerLauncher launcher) : CommandTable("opener") {
  auto shared = std::make_shared<OpenerLauncher>(std::move(launcher));

  answer_with("open_url", [shared](bridge::Invocation& inv) -> Result<json> {
    auto url = bridge::read_arg<std::string>(inv, "url");
    if (!url) return std::move(url).take_error();
    auto with = bridge::read_optional_arg<std::string>(inv, "with");
    if (!with) return std::move(with).take_error();
    auto opened = open_url_outside(*shared, *url, *with);
    if (!opened) return std::move(opened).take_error();
    return json(nullptr);
  });

  on("reveal_item_in_dir", [shared](bridge::Invocation& inv) {
    auto paths = bridge::read_arg<std::vector<std::string>>(inv, "paths");
    if (!paths) return answer(inv, std::move(paths).take_error());
    if (paths->empty()) {
      return answer(inv, bridge::invalid_args("paths", inv.command(), "no paths given"));
    }
    for (const auto& path : *paths) {
      if (!names_item_in_folder(path)) {
        return answer(inv, bridge::invalid_args("paths", inv.command(),
                                                "not an item in a folder: " + path));
      }
    }
    shared->reveal(*paths, [responder = inv.responder()](Result<void> shown) {
      if (!shown) return responder->reject(std::move(shown).take_error().message);
      responder->resolve(nullptr);
    });
  });

  // Offered but never granted: the permission check answers it. Should the grant ever
  // change, a path would still have to be vetted before anything opened it.
  answer_with("open_path", [](bridge::Invocation& inv) -> Result<json> {
    auto path = bridge::read_arg<std::string>(inv, "path");
    if (!path) return std::move(path).take_error();
    return fail("Not allowed to open path " + *path);
  });
}

}  // namespace kinlume::services
