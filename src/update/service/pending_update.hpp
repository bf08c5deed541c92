#pragma once
// An update that a check found, kept in the page's resource table under its `rid` until
// the handle is closed or the program ends. Downloads work on a copy of it, so options
// given to a download never change the stored update.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/check/updater_config.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {

struct PendingUpdate {
  std::string current_version;  // the running version
  std::string version;          // the manifest's version, normalised (no leading "v")
  // Publication time as RFC 3339 text (offset kept, fractional zeros trimmed), if any.
  std::optional<std::string> date;
  std::optional<std::string> notes;
  nlohmann::json raw_json;  // the manifest exactly as received
  std::string download_url;
  std::string signature;  // base64 of the minisign .sig file
  UpdaterConfig config;   // for the public key and the Windows settings
  // The check's headers as the caller gave them (without the Accept the check adds).
  HeaderList headers;
  // The check's proxy and the trust settings; the time limit is always empty here,
  // since the check's timeout does not carry over to the download.
  HttpOptions http;
  std::string app_name;            // from the package information
  std::vector<std::string> args;   // the command line the program was started with
  std::function<void()> pre_exit;  // the host's exit clean-up, run before installing
};

}  // namespace kinlume::update
