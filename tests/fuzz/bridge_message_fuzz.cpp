// The bridge's message and argument reader: one message as the page posts it, handled by
// a bridge with the host's portable services (the OS facilities replaced by recorders,
// the updater without endpoints so that it never touches the network). An optional first
// line "@<window label> <document URL>" names the sender; otherwise it is the app's page
// in the window `main`. An optional next line "%<n>" nests: the first "@@" in the message
// becomes n arrays inside each other (n up to 300,000), so that deep values appear in
// every field (command, arguments, event payloads).
//
// A message with a wrong key or without callback ids gets no answer at all; any other
// gets exactly one (unless the process was told to end); a message nested more than 64
// levels deep gets no reply and reaches nothing; a sender that is not the app's own page
// in `main` never gets a result and reaches no OS facility; every reply is an ASCII JSON
// batch of deliveries, and only a message with the key gets one.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "host/bridge/bounded_json.hpp"
#include "host/bridge/bridge.hpp"
#include "host/services/app.hpp"
#include "host/services/opener.hpp"
#include "host/services/path.hpp"
#include "host/services/process.hpp"
#include "host/services/webview.hpp"
#include "host/services/window.hpp"
#include "update/service/updater_service.hpp"

namespace {

using namespace kinlume;
using json = nlohmann::json;

constexpr std::string_view kOrigin = "kinlume://localhost";
constexpr bridge::Key kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr std::size_t kMaxNesting = 300'000;

struct Recorder : services::ProcessControl {
  int calls = 0;
  void exit(int) override { ++calls; }
  void restart() override { ++calls; }
};

struct Call {
  bool fetch;  // fetch the held envelope by its data id, rather than deliver the value
  std::uint32_t id;
  std::string argument;
};

// The page's side: every reply the host gives, in order.
struct Replies {
  std::vector<std::string> batches;
  int unanswered = 0;
};

class Reply final : public platform::MessageReply {
 public:
  explicit Reply(Replies& out) : out_(out) {}
  ~Reply() override {
    if (!sent_) ++out_.unanswered;
  }
  void send(std::string_view text) override {
    FUZZ_CHECK(!sent_, "one reply per message");
    sent_ = true;
    out_.batches.emplace_back(text);
  }

 private:
  Replies& out_;
  bool sent_ = false;
};

// Reads one batch back; it must be a JSON array of deliveries, written in ASCII.
std::vector<Call> parse_batch(const std::string& batch) {
  for (unsigned char c : batch) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "printable ASCII only");
  const json items = json::parse(batch, nullptr, false);
  FUZZ_CHECK(items.is_array(), "a batch is an array");
  std::vector<Call> calls;
  for (const json& item : items) {
    FUZZ_CHECK(item.is_object() && item.size() == 2 && item.contains("id"), "a delivery");
    const json& id = item["id"];
    FUZZ_CHECK(id.is_number_unsigned() && id.get<std::uint64_t>() <= 0xFFFFFFFFu, "an id");
    Call call{};
    call.id = id.get<std::uint32_t>();
    if (item.contains("fetch")) {
      call.fetch = true;
      FUZZ_CHECK(item["fetch"].is_number_unsigned(), "a data id");
      call.argument = item["fetch"].dump();
    } else {
      FUZZ_CHECK(item.contains("value"), "a value");
      call.argument = item["value"].dump();
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// How deep objects and arrays nest in a text, counted outside strings. For JSON this is
// the value's depth; for anything else the parser refuses the text either way.
std::size_t nesting(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Channel ids named anywhere in the arguments ("__CHANNEL__:<id>").
void channel_ids(const json& value, std::set<std::uint64_t>& out) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.starts_with("__CHANNEL__:")) {
      std::uint64_t id = 0;
      std::from_chars(text.data() + 12, text.data() + text.size(), id);
      out.insert(id);
    }
  } else if (value.is_structured()) {
    for (const auto& item : value) channel_ids(item, out);
  }
}

std::optional<std::uint32_t> callback_field(const json& message, const char* name) {
  auto it = message.find(name);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The app's own page: exactly its origin, then the path, query or fragment.
bool from_app(std::string_view url) {
  if (url.size() < kOrigin.size()) return false;
  for (std::size_t i = 0; i < kOrigin.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kOrigin[i]) return false;
  }
  return url.size() == kOrigin.size() ||
         std::string_view("/?#\\").find(url[kOrigin.size()]) != std::string_view::npos;
}

bool scheme_in_scope(std::string_view url) {
  std::string lowered(url.substr(0, 8));
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lowered.starts_with("http://") || lowered.starts_with("https://") ||
         lowered.starts_with("mailto:") || lowered.starts_with("tel:");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string label = "main";
  std::string sender = "kinlume://localhost/index.html";
  if (input.starts_with("@")) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(1, end == std::string_view::npos ? end : end - 1);
    const std::size_t space = line.find(' ');
    label = std::string(line.substr(0, space));
    sender = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }

  std::string text(input);
  if (input.starts_with("%")) {
    const std::size_t end = input.find('\n');
    std::string_view count = input.substr(1, end == std::string_view::npos ? end : end - 1);
    std::size_t levels = 0;
    std::from_chars(count.data(), count.data() + count.size(), levels);
    levels = std::min(levels, kMaxNesting);
    text = end == std::string_view::npos ? std::string() : std::string(input.substr(end + 1));
    if (const std::size_t at = text.find("@@"); at != std::string::npos) {
      text.replace(at, 2, std::string(levels, '[') + std::string(levels, ']'));
    }
  }

  // Outlive the bridge, which lets its waiting pull go when it ends.
  Replies pull, replies;
  std::vector<std::function<void()>> posted;
  bridge::BridgeHooks hooks;
  hooks.post_to_main = [&](std::function<void()> task) { posted.push_back(std::move(task)); };
  // Small, so that channel messages also take the follow-up road.
  bridge::BridgeOptions options;
  options.follow_up_origin = "kinlume-ipc://localhost";
  options.large_message_threshold = 64;
  bridge::Bridge host(kKey, std::string(kOrigin), hooks, options);

  std::vector<std::string> opened;
  int revealed = 0;
  services::OpenerLauncher launcher;
  launcher.open = [&](const std::string& target, const std::optional<std::string>&) {
    opened.push_back(target);
    return Result<void>();
  };
  launcher.reveal = [&](const std::vector<std::string>&, std::function<void(Result<void>)> done) {
    ++revealed;
    done({});
  };
  Recorder process;
  host.add_service(std::make_shared<services::OpenerService>(launcher));
  host.add_service(std::make_shared<services::ProcessService>(process));
  host.add_service(std::make_shared<services::PathService>(platform::PathStyle::Posix));
  host.add_service(std::make_shared<services::AppService>());
  host.add_service(std::make_shared<services::WindowService>([] { return nullptr; }));
  host.add_service(std::make_shared<services::WebviewService>([] { return nullptr; }));
  update::UpdaterContext context;  // no pool: the check runs in place and ends at once
  context.identity = update::windows_identity();
  context.app_name = "Kinlume";
  auto updater = update::UpdaterService::create(R"({"endpoints":[],"pubkey":"a2V5"})", context);
  FUZZ_CHECK(updater.ok(), "the updater service");
  host.add_service(*updater);
  // Something under a handle that no updater command may take for an update.
  host.resources()->add(std::make_shared<int>(1));

  // The page's bridge keeps a pull waiting, then the message arrives.
  const std::string pull_text = json{{"pull", true}, {"key", bridge::key_text(kKey)}}.dump();
  host.handle_message({pull_text, std::string(kOrigin) + "/index.html", "main"},
                      std::make_unique<Reply>(pull));
  host.handle_message({text, sender, label}, std::make_unique<Reply>(replies));
  for (std::size_t i = 0; i < posted.size(); ++i) posted[i]();  // the main thread's turn
  std::vector<std::string> batches = replies.batches;
  batches.insert(batches.end(), pull.batches.begin(), pull.batches.end());

  if (nesting(text) > bridge::kMaxMessageDepth) {
    // Refused while reading: never copied or written, no reply, nothing runs.
    FUZZ_CHECK(replies.unanswered == 1 && batches.empty(), "no reply when nested too deep");
    FUZZ_CHECK(opened.empty() && revealed == 0 && process.calls == 0, "and nothing runs");
    return 0;
  }

  if (!from_app(sender)) {
    // A document outside the application's origin is not listened to, key or no key.
    FUZZ_CHECK(replies.unanswered == 1 && batches.empty(), "no reply to a foreign document");
    FUZZ_CHECK(opened.empty() && revealed == 0 && process.calls == 0, "and nothing runs");
    return 0;
  }

  const json message = json::parse(text, nullptr, false);
  const bool keyed =
      message.is_object() && message.contains("key") && message["key"] == bridge::key_text(kKey);
  if (!keyed) FUZZ_CHECK(replies.unanswered == 1, "no reply without the key");
  // A pull only waits for deliveries; it is answered by nothing of its own.
  const bool command = keyed && !(message.contains("pull") && message["pull"] == true);
  const auto resolve_id = command ? callback_field(message, "callback") : std::nullopt;
  const auto reject_id = command ? callback_field(message, "error") : std::nullopt;
  std::vector<Call> calls;
  for (const auto& batch : batches) {
    for (auto& call : parse_batch(batch)) calls.push_back(std::move(call));
  }
  if (!resolve_id || !reject_id) {
    FUZZ_CHECK(calls.empty(), "no answer without the key and both callbacks");
    FUZZ_CHECK(opened.empty() && revealed == 0 && process.calls == 0, "and nothing runs");
    return 0;
  }

  std::set<std::uint64_t> channels;
  if (auto payload = message.find("payload"); payload != message.end())
    channel_ids(*payload, channels);
  const bool distinct = *resolve_id != *reject_id && !channels.contains(*resolve_id) &&
                        !channels.contains(*reject_id);
  int answers = 0, results = 0;
  for (const auto& call : calls) {
    if (call.fetch) {
      // A held channel message is served once, to the app's origin, as JSON.
      const std::string url = options.follow_up_origin + "/channel/" + call.argument;
      FUZZ_CHECK(host.serve_follow_up({url, "GET", {}}).status == 403, "not without the origin");
      const platform::SchemeRequest fetch{url, "GET", {{"Origin", std::string(kOrigin)}}};
      const auto first = host.serve_follow_up(fetch);
      FUZZ_CHECK(first.status == 200 && json::accept(first.body), "served once");
      FUZZ_CHECK(host.serve_follow_up(fetch).status == 404, "and only once");
      continue;
    }
    if (!distinct) continue;
    if (call.id == *resolve_id) ++answers, ++results;
    if (call.id == *reject_id) ++answers;
  }
  FUZZ_CHECK(host.held_messages() == 0, "every held message was fetched");
  if (distinct) {
    if (process.calls == 0) FUZZ_CHECK(answers == 1, "answered exactly once");
    if (process.calls > 0) FUZZ_CHECK(answers == 0, "an ending process answers nothing");
  }
  if (label != "main" || !from_app(sender)) {
    FUZZ_CHECK(results == 0, "a foreign sender gets no result");
    FUZZ_CHECK(opened.empty() && revealed == 0 && process.calls == 0, "and reaches nothing");
  }
  for (const auto& target : opened) FUZZ_CHECK(scheme_in_scope(target), "only links in scope");
  return 0;
}
