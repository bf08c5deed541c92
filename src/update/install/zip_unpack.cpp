#include "update/install/zip_unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update/install/update_folder.hpp"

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

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> parts;  // path components below the folder
  bool directory;
};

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

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
    return fail(zip_strerror(archive));
  }
  if (opsys == ZIP_OPSYS_UNIX) {
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    if (S_ISLNK(mode)) return unsafe(name, "symbolic link");
    const mode_t type = mode & S_IFMT;
    if (type != 0 && !S_ISREG(mode) && !S_ISDIR(mode)) return unsafe(name, "not a plain file");
  }

  Entry entry{index, {}, name.back() == '/' || name.back() == '\\'};
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return unsafe(name, "path climbs out with \"..\"");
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
    path /= parts[i];
    if (::mkdir(path.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return fail(os_error_text(errno));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  }
  return {};
}

Result<void> extract_file(zip_t* archive, const Entry& entry, const std::filesystem::path& path) {
  ZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return fail(zip_strerror(archive));
  // Created new and never through a link, so a repeated name cannot overwrite anything.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  std::vector<char> buffer(1 << 16);
  Result<void> result;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      result = fail(zip_file_strerror(file.get()));
      break;
    }
    if (n == 0) break;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(n)) {
      ssize_t w = ::write(fd, buffer.data() + written, static_cast<std::size_t>(n) - written);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = fail(os_error_text(errno));
        break;
      }
      written += static_cast<std::size_t>(w);
    }
    if (!result) break;
  }
  if (::close(fd) != 0 && result) result = fail(os_error_text(errno));
  return result;
}

}  // namespace

Result<void> unpack_zip(std::span<const std::uint8_t> archive,
                        const std::filesystem::path& folder) {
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

  // Every entry is checked before the first byte is written.
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    auto entry = check_entry(zip.get(), i);
    if (!entry) return std::move(entry).take_error();
    entries.push_back(std::move(*entry));
  }

  for (const Entry& entry : entries) {
    const std::size_t folders = entry.directory ? entry.parts.size() : entry.parts.size() - 1;
    if (auto made = make_folders(folder, entry.parts, folders); !made) return made;
    if (entry.directory) continue;
    std::filesystem::path path = folder;
    for (const auto& part : entry.parts) path /= part;
    if (auto extracted = extract_file(zip.get(), entry, path); !extracted) return extracted;
  }
  return {};
}

Result<FoundInstaller> find_unpacked_installer(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(os_error_text(ec.value()));
    const std::filesystem::path& path = it->path();
    const std::string extension = path.extension().string();
    if (extension != ".exe" && extension != ".msi") continue;
    // Only a plain file can be started; a folder or link named like one is passed over.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    return FoundInstaller{path, extension == ".exe" ? InstallerKind::Nsis : InstallerKind::Msi};
  }
  if (ec) return fail(os_error_text(ec.value()));
  return fail("binary for the current target not found in the archive");
}

}  // namespace kinlume::update
