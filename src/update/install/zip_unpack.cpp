#include "update/install/zip_unpack.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {
namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The file type bits of a Unix mode as archives record it, the same on every system.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kTypeFile = 0100000;
constexpr std::uint32_t kTypeFolder = 0040000;

// Entry names come from the archive; only printable ASCII goes into an error text as is.
std::string printable(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out.append(buffer);
    }
  }
  return out;
}

Error unsafe(std::string_view name, std::string_view reason) {
  return fail("refusing to unpack the archive entry \"" + printable(name) +
              "\": " + std::string(reason));
}

// The character ASCII case-folds to, for names Windows compares without regard to case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Whether Windows takes a path component for a device rather than a file: CON, PRN, AUX,
// NUL, COM0-COM9, LPT0-LPT9 (the superscript digits 1, 2 and 3 too), CONIN$ and CONOUT$, in
// any case, also with an extension ("nul.txt") and with spaces before it ("con .txt").
// Opening such a name reads or writes the device, whatever folder it is in.
bool is_windows_device_name(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (equals_ignoring_case(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!equals_ignoring_case(prefix, "com") && !equals_ignoring_case(prefix, "lpt")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Windows drops a final dot or space from a file name, so "setup.exe." would be written
// as another name than the one checked, and two entries could meet in one file.
bool ends_in_dot_or_space(std::string_view part) {
  return !part.empty() && (part.back() == '.' || part.back() == ' ');
}

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> parts;  // path components below the folder
  bool directory;
  zip_uint64_t size = 0;  // uncompressed, as the archive's directory says
};

Error too_large(std::string_view what) {
  return fail("refusing to unpack the archive: " + std::string(what));
}

// The archive's own account of its sizes, judged before the first byte is written.
Result<void> check_sizes(zip_t* archive, std::vector<Entry>& entries, const ZipLimits& limits) {
  std::uint64_t total = 0;
  for (Entry& entry : entries) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, entry.index, 0, &st) != 0) return fail(zip_strerror(archive));
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
      return fail(zip_strerror(archive));
    }
    entry.size = st.size;
    if (st.size > limits.total_bytes - total) {
      return too_large("its entries unpack to more than " + size_text(limits.total_bytes));
    }
    total += st.size;
    if (st.size >= limits.ratio_floor &&
        st.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits.ratio) {
      return too_large("the entry \"" + printable(st.name ? st.name : "") +
                       "\" is compressed more than " + std::to_string(limits.ratio) + " to 1");
    }
  }
  return {};
}

// Splits an entry name into components, refusing every form that could leave the folder.
// Backslashes count as separators too: archives made on Windows use them.
Result<Entry> check_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, 0);
  if (raw == nullptr) return fail(zip_strerror(archive));
  const std::string_view name(raw);
  if (name.empty()) return unsafe(name, "empty name");
  if (name.front() == '/' || name.front() == '\\') return unsafe(name, "absolute path");
  if (name.size() >= 2 && name[1] == ':') return unsafe(name, "absolute path");
  // An MSI path travels to msiexec inside double quotes; a quote in the name would end
  // them and let the archive add its own msiexec options. Windows file names can't
  // hold one anyway.
  if (name.find('"') != std::string_view::npos) return unsafe(name, "double quote in the name");
  // On Windows "name:stream" writes a hidden stream of another file rather than a file of
  // its own; no Windows file name holds a colon.
  if (name.find(':') != std::string_view::npos) return unsafe(name, "colon in the name");

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
    return fail(zip_strerror(archive));
  }
  if (opsys == ZIP_OPSYS_UNIX) {
    const std::uint32_t type = (attributes >> 16) & kTypeMask;
    if (type == kTypeLink) return unsafe(name, "symbolic link");
    if (type != 0 && type != kTypeFile && type != kTypeFolder) {
      return unsafe(name, "not a plain file");
    }
  }

  Entry entry{index, {}, name.back() == '/' || name.back() == '\\'};
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return unsafe(name, "path climbs out with \"..\"");
    // Refused on every system: the same package must unpack the same way everywhere.
    if (is_windows_device_name(part)) return unsafe(name, "Windows device name in the path");
    if (part != "." && ends_in_dot_or_space(part)) {
      return unsafe(name, "name ending in a dot or a space");
    }
    if (!part.empty() && part != ".") entry.parts.emplace_back(part);
    start = end + 1;
  }
  if (entry.parts.empty()) return unsafe(name, "empty name");
  return entry;
}

// Creates the folders of a path one by one; an existing one must be a real folder.
Result<void> make_folders(const std::filesystem::path& root, const std::vector<std::string>& parts,
                          std::size_t count) {
  std::filesystem::path path = root;
  for (std::size_t i = 0; i < count; ++i) {
    path /= path_from_utf8(parts[i]);
    if (auto made = platform::ensure_folder(path); !made) return made;
  }
  return {};
}

Result<void> extract_file(zip_t* archive, const Entry& entry, const std::filesystem::path& path) {
  ZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return fail(zip_strerror(archive));
  // Created new and never through a link, so a repeated name cannot overwrite anything.
  auto out = platform::create_new_file(path);
  if (!out) return std::move(out).take_error();
  std::uint64_t unpacked = 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  Result<void> result;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      result = fail(zip_file_strerror(file.get()));
      break;
    }
    if (n == 0) break;
    unpacked += static_cast<std::uint64_t>(n);
    if (unpacked > entry.size) {
      // More than the directory promised: the limits judged a lie.
      result = too_large("an entry holds more than its stated size");
      break;
    }
    result = platform::write_all(*out, std::span(buffer.data(), static_cast<std::size_t>(n)));
    if (!result) break;
  }
  if (auto closed = platform::close_file(std::move(*out)); !closed && result) result = closed;
  return result;
}

}  // namespace

Result<void> unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                        const ZipLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  ZipPtr zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return fail(zip_strerror(zip.get()));
  if (static_cast<std::uint64_t>(count) > limits.entries) {
    return too_large("it holds more than " + std::to_string(limits.entries) + " entries");
  }

  // Every entry is checked before the first byte is written.
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    auto entry = check_entry(zip.get(), i);
    if (!entry) return std::move(entry).take_error();
    entries.push_back(std::move(*entry));
  }
  if (auto sizes = check_sizes(zip.get(), entries, limits); !sizes) return sizes;

  for (const Entry& entry : entries) {
    const std::size_t folders = entry.directory ? entry.parts.size() : entry.parts.size() - 1;
    if (auto made = make_folders(folder, entry.parts, folders); !made) return made;
    if (entry.directory) continue;
    std::filesystem::path path = folder;
    // Entry names are UTF-8 (the archives the tests and packagers make say so).
    for (const auto& part : entry.parts) path /= path_from_utf8(part);
    if (auto extracted = extract_file(zip.get(), entry, path); !extracted) return extracted;
  }
  return {};
}

Result<FoundInstaller> find_unpacked_installer(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(platform::os_error_text(ec));
    const std::filesystem::path& path = it->path();
    const std::string extension = utf8_of(path.extension());
    if (extension != ".exe" && extension != ".msi") continue;
    // Only a plain file can be started; a folder or link named like one is passed over.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // Unpacked files are written owner-only and not executable; the installer must be
    // startable exactly like one written directly.
    if (auto startable = platform::make_startable(path); !startable) {
      return std::move(startable).take_error();
    }
    return FoundInstaller{path, extension == ".exe" ? InstallerKind::Nsis : InstallerKind::Msi};
  }
  if (ec) return fail(platform::os_error_text(ec));
  return fail("binary for the current target not found in the archive");
}

}  // namespace kinlume::update
