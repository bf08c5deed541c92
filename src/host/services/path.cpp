/*
 * Builds the command table of the path service. A table of rules is chosen once from the style
 * given at construction, and each command reads its arguments, hands back the read error if that
 * fails, and otherwise calls one function of that table and answers with its result as JSON.
 */
#include "host/services/path.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/services/path_rules.hpp"
#include "base/utf8_path.hpp"

namespace kinlume::services {
namespace {

const PathRules& rules_of(platform::PathStyle style) {
  return style == platform::PathStyle::Windows ? kWindowsPathRules : kPosixPathRules;
}

// Turns a function of one path into a command that reads `path`. The function pointer is copied
// into the closure, and the result may be a string or a bool, since `json` is built from either.
template <typename F>
CommandTable::Answering with_path(F operation) {
  return [operation](bridge::Invocation& inv) -> Result<json> {
    auto path = bridge::read_arg<std::string>(inv, "path");
    if (!path) return std::move(path).take_error();
    return json(operation(*path));
  };
}

}  // namespace

std::string_view path_separator(platform::PathStyle style) { return rules_of(style).separator; }

std::string_view path_delimiter(platform::PathStyle style) { return rules_of(style).delimiter; }

PathService::PathService(platform::PathStyle style) : CommandTable("path") {
  const PathRules& rules = rules_of(style);
  answer_with("normalize", with_path(rules.normalize));
  answer_with("dirname", with_path(rules.dirname));
  answer_with("extname", with_path(rules.extname));
  answer_with("is_absolute", with_path(rules.is_absolute));
  // Capturing by reference is sound here: `rules` names a table at namespace scope, not a local of
  // the constructor.
  answer_with("basename", [&rules](bridge::Invocation& inv) -> Result<json> {
    auto path = bridge::read_arg<std::string>(inv, "path");
    if (!path) return std::move(path).take_error();
    auto ext = bridge::read_optional_arg<std::string>(inv, "ext");
    if (!ext) return std::move(ext).take_error();
    // An omitted `ext` becomes "", which without_extension takes as nothing to remove.
    return json(rules.basename(*path, ext->value_or("")));
  });
  answer_with("join", [&rules](bridge::Invocation& inv) -> Result<json> {
    auto paths = bridge::read_arg<std::vector<std::string>>(inv, "paths");
    if (!paths) return std::move(paths).take_error();
    return json(rules.join(*paths));
  });
  answer_with("resolve", [&rules](bridge::Invocation& inv) -> Result<json> {
    auto paths = bridge::read_arg<std::vector<std::string>>(inv, "paths");
    if (!paths) return std::move(paths).take_error();
    // With an error_code the lookup reports failure here instead of throwing, so it becomes an
    // error answer.
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return fail("cannot read the working folder: " + error.message());
    return json(rules.resolve(*paths, utf8_of(cwd)));
  });
}

}  // namespace kinlume::services
