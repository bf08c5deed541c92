#include "update/check/update_check.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/bridge/bounded_json.hpp"
#include "update/check/manifest.hpp"
#include "update/common/url_template.hpp"
#include "update/http/http_status.hpp"

namespace kinlume::update {

namespace {

// The executable's folder must exist even though the check itself doesn't write there.
Result<void> check_extract_path(const UpdaterContext& context) {
  if (!context.executable_path) return fail(std::string(kNoExtractPath));
  auto path = context.executable_path();
  if (!path) return std::move(path).take_error();
  const std::filesystem::path exe(*path);
  if (exe.empty() || (exe.has_root_path() && !exe.has_relative_path())) {
    return fail(std::string(kNoExtractPath));
  }
  return {};
}

}  // namespace

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterConfig& config,
                                                      const UpdaterContext& context,
                                                      const CheckOptions& options) {
  // Preparing, in order; the first failure ends the check.
  HeaderList headers;
  for (const auto& [name, value] : options.headers) {
    if (auto added = insert_header(headers, name, value); !added)
      return std::move(added).take_error();
  }
  HttpOptions http;
  http.extra_ca_file = context.extra_ca_file;
  http.insecure_transport = config.dangerous_insecure_transport_protocol;
  http.connect_limit = context.limits.connect;
  http.stall_limit = context.limits.stall;
  http.max_body = context.limits.manifest_bytes;
  http.timeout = options.timeout;
  http.stop = context.stop;
  if (options.proxy) {
    auto proxy = parse_url(*options.proxy);
    if (!proxy) return std::move(proxy).take_error();
    http.proxy = proxy->href;
  }
  const BuildIdentity& identity = context.identity;
  TemplateValues values{identity.version, options.target.value_or(identity.os), identity.arch,
                        std::string(package_kind_url_name(identity.package_kind))};
  if (config.endpoints.empty()) return fail(std::string(kNoEndpoints));
  if (auto extract = check_extract_path(context); !extract) return std::move(extract).take_error();

  const auto current = parse_semver(identity.version);
  if (!current) return fail(current.error());

  HeaderList request_headers = headers;
  if (!has_header(request_headers, "accept"))
    request_headers.emplace_back("Accept", "application/json");

  // The endpoints, one after another. Send failures and manifest errors are remembered
  // (the last one is reported); statuses outside 2xx are skipped without replacing it.
  std::optional<std::string> remembered;
  std::optional<std::pair<nlohmann::json, ReleaseManifest>> release;
  for (const auto& endpoint : config.endpoints) {
    auto url = endpoint_url(endpoint, values);
    if (!url) return std::move(url).take_error();
    auto client = HttpClient::create(http);
    if (!client) return std::move(client).take_error();

    std::string body;
    auto answer = client->get(
        url->href, request_headers,
        [&](const HttpHead& head) {
          return successful(head.status) && head.status != 204;  // only a 2xx body is read
        },
        [&](std::string_view chunk) {
          body.append(chunk);
          return true;
        });
    if (!answer.sent()) {
      remembered = std::move(answer.failure);
      continue;
    }
    if (answer.failure) return fail(std::move(*answer.failure));  // the body could not be read
    const int status = answer.head->status;
    if (!successful(status)) continue;
    if (status == 204) return std::optional<PendingUpdate>{};

    // The manifest's raw JSON is written back to the page, and writing recurses once per
    // level: a server's deeply nested body must be refused while it is read.
    auto bounded = bridge::parse_bounded(body);
    if (!bounded.value) {
      return fail("error decoding response body: " +
                  (bounded.refusal == bridge::JsonRefusal::TooDeep
                       ? "the manifest nests deeper than " +
                             std::to_string(bridge::kMaxMessageDepth) + " levels"
                       : std::move(bounded.reason)));
    }
    nlohmann::json document = std::move(*bounded.value);
    auto manifest = read_manifest(document);
    if (!manifest) {
      remembered = manifest.error();
      continue;
    }
    remembered.reset();
    release.emplace(std::move(document), std::move(*manifest));
    break;
  }
  if (remembered) return fail(std::move(*remembered));
  if (!release) return fail(std::string(kNoValidRelease));

  auto& [raw, manifest] = *release;
  const auto order = compare(manifest.version, *current);
  const bool update = options.allow_downgrades ? order != 0 : order > 0;
  // Platform keys are only looked at for an actual update.
  if (!update) return std::optional<PendingUpdate>{};

  auto download = choose_download(manifest, options.target, identity);
  if (!download) return std::move(download).take_error();
  // The endpoints' rule holds for the package too: over plain http the configured and
  // the page's headers would travel in the clear, and the download could be held up or
  // replaced by anyone on the way (the signature still decides what is installed).
  if (!config.dangerous_insecure_transport_protocol) {
    auto url = parse_url(download->url);
    if (!url) return std::move(url).take_error();
    if (url->scheme != "https") return fail(std::string(kInsecureDownloadText));
  }

  std::optional<std::string> date;
  if (manifest.pub_date) {
    auto text = format_rfc3339(*manifest.pub_date);
    if (!text) return std::move(text).take_error();
    date = std::move(*text);
  }

  PendingUpdate pending;
  pending.current_version = identity.version;
  pending.version = manifest.version.to_string();
  pending.date = std::move(date);
  pending.notes = manifest.notes;
  pending.raw_json = std::move(raw);
  pending.download_url = std::move(download->url);
  pending.signature = std::move(download->signature);
  pending.pubkey = config.pubkey;
  pending.windows = config.windows_or_default();
  pending.headers = std::move(headers);
  pending.http = http;
  pending.http.timeout.reset();  // the download takes its own time limit
  pending.http.max_body = context.limits.package_bytes;
  return std::optional<PendingUpdate>(std::move(pending));
}

}  // namespace kinlume::update
