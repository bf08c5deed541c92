#pragma once
// The page's permission set: which commands the window `main` may send from the
// application's own pages, and the URL scope of the link-opening service. Fixed at
// build time, like the rest of the configuration.
#include <span>
#include <string>
#include <string_view>

#include "host/config/app_config.hpp"

namespace kinlume::bridge {

// The full names ("plugin:" + service + "|" + command) of every allowed command.
std::span<const std::string_view> allowed_commands();

// The window that every entry is granted to.
inline constexpr std::string_view kGrantedWindow = config::kMainWindow.label;

// The origin ("scheme://host[:port]", scheme and host lower-cased) of an absolute
// URL that has an authority, or empty when it has none or carries user information.
std::string url_origin(std::string_view url);

// True when `command` is in the list, the sending window is the granted one and the
// document that sent it was loaded from `app_origin`.
bool command_permitted(std::string_view command, std::string_view window_label,
                       std::string_view sender_url, std::string_view app_origin);

// The link-opening service's global scope: "mailto:*", "tel:*", "http://*", "https://*".
std::span<const std::string_view> opener_url_scope();
bool opener_url_allowed(std::string_view url);

// Glob match where '*' stands for any run of characters (including none).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kinlume::bridge
