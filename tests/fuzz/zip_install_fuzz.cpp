// ZIP unpacking and installer selection, through the real installation: the input is a
// downloaded package, signed here so that it passes verification, received into an unnamed
// file in a fresh update folder as a download receives it, and installed with a launcher
// that only records what it would start.
//
// Nothing may ever be written outside the update folder: the folders around it (three
// levels, all private to this run) must hold nothing else, no link may appear inside it,
// no entry name that climbs or is absolute may come into being where it points, and an
// archive with any unsafe entry must leave its folder empty. What is started must be the
// installer the rules select, inside that folder.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_signer.hpp"
#include "platform/command_line.hpp"
#include "update/install/install.hpp"
#include "update/install/installer_kind.hpp"
#include "update/install/update_folder.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kinlume::update;

struct Sandbox {
  fs::path root;  // root/a/b/temp is the installation's temporary folder
  fs::path temp;
};

const Sandbox& sandbox() {
  static const Sandbox box = [] {
    std::string pattern = (fs::temp_directory_path() / "kinlume-zip-fuzz.XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
    Sandbox b{pattern, fs::path(pattern) / "a" / "b" / "temp"};
    fs::create_directories(b.temp);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(sandbox().root, ec);
    });
    return b;
  }();
  return box;
}

// The only child of `folder`, which must be `expected`.
void check_only_child(const fs::path& folder, const fs::path& expected) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    FUZZ_CHECK(entry.path() == expected, "nothing lands beside the update folder");
  }
}

struct ArchiveNames {
  std::vector<std::string> names;
  bool unsafe = false;         // some name climbs out or is absolute
  std::set<fs::path> allowed;  // relative paths the entries may create, folders included
};

// The entry names as the archive lists them; empty when libzip can't open it.
ArchiveNames read_names(const std::vector<std::uint8_t>& bytes) {
  ArchiveNames out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (source && !archive) zip_source_free(source);
  zip_error_fini(&error);
  if (!archive) return out;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name(raw);
    out.names.push_back(name);
    if (name.starts_with('/') || name.starts_with('\\') || (name.size() >= 2 && name[1] == ':')) {
      out.unsafe = true;
    }
    fs::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t end = name.find_first_of("/\\", start);
      if (end == std::string::npos) end = name.size();
      const std::string part = name.substr(start, end - start);
      if (part == "..") out.unsafe = true;
      if (!part.empty() && part != ".") {
        relative /= part;
        out.allowed.insert(relative);
      }
      start = end + 1;
    }
  }
  zip_discard(archive);
  return out;
}

// Where a careless unpacker would write `name`, for every name that points outside.
std::vector<fs::path> escape_targets(const ArchiveNames& names, const fs::path& temp) {
  std::vector<fs::path> out;
  for (const auto& name : names.names) {
    std::string slashed = name;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    if (slashed.empty()) continue;
    const fs::path naive = slashed.front() == '/'
                               ? fs::path(slashed).lexically_normal()
                               : (temp / "update-folder" / slashed).lexically_normal();
    const auto rel = naive.lexically_relative(temp / "update-folder");
    if (rel.empty() || *rel.begin() == "..") out.push_back(naive);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kinlume::fuzz::Signer signer = [] {
    FUZZ_CHECK(sodium_init() >= 0, "libsodium");
    return kinlume::fuzz::Signer();
  }();
  static const std::string key = kinlume::fuzz::base64(signer.public_key_file());
  const Sandbox& box = sandbox();
  std::vector<std::uint8_t> bytes(data, data + size);

  const ArchiveNames names = read_names(bytes);
  std::vector<std::pair<fs::path, bool>> escapes;
  for (const auto& target : escape_targets(names, box.temp)) {
    std::error_code ec;
    escapes.emplace_back(target, fs::symlink_status(target, ec).type() != fs::file_type::not_found);
  }

  // Received the way a download receives it: into an unnamed file in a fresh update
  // folder, in pieces, through the real verification.
  auto download_folder = create_update_folder(box.temp, "Kinlume", "0.2.0");
  FUZZ_CHECK(download_folder.ok(), "an update folder");
  auto receiver = PackageReceiver::create(
      *download_folder, kinlume::fuzz::base64(signer.signature_file(bytes, true, "fuzz")), key);
  FUZZ_CHECK(receiver.ok(), "an unnamed file in it");
  for (std::size_t offset = 0; offset < bytes.size(); offset += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, bytes.size() - offset);
    FUZZ_CHECK(receiver->write(std::span(bytes).subspan(offset, n)).ok(), "written");
  }
  auto verified = VerifiedPackage::verify(std::move(*receiver));
  FUZZ_CHECK(verified.ok(), "a genuinely signed package verifies");

  PendingUpdate update;
  update.version = "0.2.0";
  UpdaterContext host;
  host.app_name = "Kinlume";
  host.args = {"/usr/bin/kinlume", "a b", "--x=\"1\""};
  int pre_exits = 0;
  host.pre_exit = [&] { ++pre_exits; };

  struct Started {
    std::string program;
    std::vector<std::string> args;
    int pre_exits_before;
  };
  std::vector<Started> started;
  std::vector<int> exits;
  InstallEnvironment environment;
  environment.temp_dir = box.temp;
  // The installer reads its parameter text as Windows splits it.
  host.launcher = [&](const std::string& program, const std::string& parameters) {
    started.push_back({program, kinlume::platform::split_windows_command_line(parameters), pre_exits});
    return kinlume::Result<void>();
  };
  host.exit_process = [&](int code) { exits.push_back(code); };

  const auto installed = install_package(update, **verified, host, environment);
  // Dropping the package drops its folder unless an installation took it (and even then,
  // when nothing was put into it).
  verified = kinlume::fail("dropped");

  // Around the update folder: nothing.
  check_only_child(box.root, box.root / "a");
  check_only_child(box.root / "a", box.root / "a" / "b");
  check_only_child(box.root / "a" / "b", box.temp);
  for (const auto& [target, existed] : escapes) {
    std::error_code ec;
    const bool exists = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
    FUZZ_CHECK(existed || !exists, "an entry name pointing outside came into being");
  }

  std::optional<fs::path> folder;
  for (const auto& entry : fs::directory_iterator(box.temp)) {
    FUZZ_CHECK(!folder, "one update folder per installation");
    folder = entry.path();
    const std::string name = folder->filename().string();
    FUZZ_CHECK(name.starts_with("Kinlume-0.2.0-updater-") && name.size() == 28, "its name");
    FUZZ_CHECK(entry.is_directory() && !entry.is_symlink(), "a real folder");
    FUZZ_CHECK((entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all)) ==
                   fs::perms::none,
               "private to the user");
  }
  const auto kind = recognise_installer(bytes, host.identity.os);
  if (!kind) {
    FUZZ_CHECK(!folder && !installed.ok(), "an unknown package leaves nothing");
    FUZZ_CHECK(installed.error() == "invalid updater binary format", "with its text");
  }

  if (folder) {
    for (auto it = fs::recursive_directory_iterator(*folder);
         it != fs::recursive_directory_iterator(); ++it) {
      FUZZ_CHECK(!it->is_symlink(), "no link inside the update folder");
      FUZZ_CHECK(it->is_directory() || it->is_regular_file(), "only files and folders");
      if (kind && *kind == InstallerKind::Zip) {
        FUZZ_CHECK(!names.unsafe, "an unsafe archive writes nothing");
        FUZZ_CHECK(names.allowed.contains(it->path().lexically_relative(*folder)),
                   "only what the archive names");
      }
    }
  }

  if (!installed) {
    FUZZ_CHECK(started.empty() && exits.empty() && pre_exits == 0, "a failure starts nothing");
    FUZZ_CHECK(kinlume::fuzz::valid_utf8(installed.error()), "error texts travel as JSON text");
  } else {
    FUZZ_CHECK(kind.ok() && folder.has_value(), "installed from its folder");
    FUZZ_CHECK(started.size() == 1 && started[0].pre_exits_before == 1, "clean-up, then start");
    FUZZ_CHECK(exits.size() == 1 && exits[0] == 0, "then the end with code 0");
    fs::path installer;
    if (started[0].program == "msiexec.exe") {
      FUZZ_CHECK(started[0].args.size() >= 2 && started[0].args[0] == "/i", "msiexec /i");
      installer = started[0].args[1];
      FUZZ_CHECK(installer.extension() == ".msi", "an MSI package");
    } else {
      installer = started[0].program;
      FUZZ_CHECK(installer.extension() == ".exe", "an NSIS installer");
    }
    FUZZ_CHECK(installer.parent_path() == *folder, "directly in the update folder");
    FUZZ_CHECK(*folder == *download_folder, "the download's own folder");
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(installer)), "a plain file");
    if (*kind != InstallerKind::Zip) {
      FUZZ_CHECK(fs::file_size(installer) == bytes.size(), "the package written whole");
    }
  }

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(box.temp)) fs::remove_all(entry.path(), ec);
  return 0;
}
