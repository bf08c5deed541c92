/*
 * Parses the updater section's JSON text into an UpdaterConfig, checking types on the way and
 * returning at the first error. The result is built in a local object, so a failed read hands out
 * no half-filled configuration. The rule that endpoints use https comes last, because it needs
 * both the finished endpoint list and the flag that relaxes it.
 */
#include "update/check/updater_config.hpp"

#include "host/bridge/service.hpp"
#include "update/common/json_field.hpp"

namespace kinlume::update {

namespace {

Result<bool> read_bool(const json& section, std::string_view camel, std::string_view kebab) {
  auto field = find_field(section, {camel, kebab});
  if (!field) return std::move(field).take_error();
  // The field is tested twice: first the Result, for a failed lookup, then the value inside it,
  // for an absent key. Absent means false, so leaving out a dangerous setting keeps it off.
  if (!*field) return false;
  if (!(*field)->is_boolean()) return invalid_type(**field, "a boolean");
  return (*field)->get<bool>();
}

Result<std::vector<std::string>> read_strings(const json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  for (const json& item : value) {
    // One item of another type fails the whole list; an empty array is accepted and gives an empty
    // list.
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<WindowsConfig> read_windows(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct WindowsConfig");
  WindowsConfig windows;
  auto mode = find_field(value, {"installMode", "install-mode"});
  if (!mode) return std::move(mode).take_error();
  // Without a mode the struct's default, Passive, stays. The names are matched exactly, so "Quiet"
  // with a capital is refused as an unknown variant.
  if (*mode) {
    const json& m = **mode;
    if (!m.is_string()) return invalid_type(m, "a string");
    const auto text = m.get<std::string>();
    if (text == "basicUi") {
      windows.install_mode = InstallMode::BasicUi;
    } else if (text == "quiet") {
      windows.install_mode = InstallMode::Quiet;
    } else if (text == "passive") {
      windows.install_mode = InstallMode::Passive;
    } else {
      return fail("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
    }
  }
  auto args = find_field(value, {"installerArgs", "installer-args"});
  if (!args) return std::move(args).take_error();
  if (*args) {
    auto list = read_strings(**args);
    if (!list) return std::move(list).take_error();
    windows.installer_args = std::move(*list);
  }
  return windows;
}

}  // namespace

Result<UpdaterConfig> read_updater_config(std::string_view json_text) {
  json section;
  // The parser reports bad syntax by throwing; catching it here turns it into a Result like the
  // other errors.
  try {
    section = json::parse(json_text);
  } catch (const json::exception& e) {
    return fail(bridge::json_reason(e));
  }
  if (!section.is_object()) return invalid_type(section, "struct Config");

  UpdaterConfig config;
  auto endpoints = find_field(section, {"endpoints"});
  if (!endpoints) return std::move(endpoints).take_error();
  // Missing endpoints are accepted here and leave the list empty; check_for_update is what refuses
  // an empty list.
  if (*endpoints) {
    auto texts = read_strings(**endpoints);
    if (!texts) return std::move(texts).take_error();
    for (const auto& text : *texts) {
      auto url = parse_url(text);
      if (!url) return std::move(url).take_error();
      config.endpoints.push_back(std::move(*url));
    }
  }

  auto pubkey = find_field(section, {"pubkey"});
  if (!pubkey) return std::move(pubkey).take_error();
  // The key is required, but only its presence and type are checked; the text is stored as read.
  if (!*pubkey) return missing_field("pubkey");
  if (!(*pubkey)->is_string()) return invalid_type(**pubkey, "a string");
  config.pubkey = (*pubkey)->get<std::string>();

  auto windows = find_field(section, {"windows"});
  if (!windows) return std::move(windows).take_error();
  // Null counts as absent. An empty object does set windows, but windows_or_default gives the same
  // values in both cases.
  if (*windows && !(*windows)->is_null()) {
    auto w = read_windows(**windows);
    if (!w) return std::move(w).take_error();
    config.windows = std::move(*w);
  }

  auto insecure = read_bool(section, "dangerousInsecureTransportProtocol",
                            "dangerous-insecure-transport-protocol");
  if (!insecure) return std::move(insecure).take_error();
  config.dangerous_insecure_transport_protocol = *insecure;
  auto certs = read_bool(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs");
  if (!certs) return std::move(certs).take_error();
  config.dangerous_accept_invalid_certs = *certs;
  auto hosts =
      read_bool(section, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames");
  if (!hosts) return std::move(hosts).take_error();
  config.dangerous_accept_invalid_hostnames = *hosts;

  // Update metadata decides what code runs next: unless explicitly relaxed, it may only
  // come over https, so a network attacker can't answer the check.
  if (!config.dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : config.endpoints) {
      // A single endpoint with another scheme rejects the whole configuration, rather than being
      // dropped from the list.
      if (endpoint.scheme != "https") return fail(std::string(kInsecureEndpointText));
    }
  }
  return config;
}

}  // namespace kinlume::update
