// Hands URLs and files to the desktop's own handlers (the shell), never to a command
// interpreter.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>

#include "base/utf8_path.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/desktop.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {
namespace {

// COM for the shell's calls on this thread, for as long as the object lives.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

struct ItemListFree {
  void operator()(ITEMIDLIST* list) const { ::CoTaskMemFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, ItemListFree>;

Result<ItemList> item_of(const std::filesystem::path& path) {
  ITEMIDLIST* list = nullptr;
  const HRESULT parsed = ::SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr);
  if (FAILED(parsed) || list == nullptr) {
    return fail("invalid path: " + utf8_of(path) + " (" +
                os_error_text(static_cast<int>(HRESULT_CODE(parsed))) + ")");
  }
  return ItemList(list);
}

}  // namespace

Result<void> open_with_desktop(const std::string& target, const std::optional<std::string>& with) {
  if (with) return launch_detached(*with, {target});
  const ComScope com;
  const std::wstring wide = windows::widen(target);
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code <= 32) {
    return fail(target + ": the shell could not open it (code " + std::to_string(code) + ")");
  }
  return {};
}

// Explorer shows the first item's folder with every item of that folder selected; items
// elsewhere can't be selected in the same window. The shell answers at once, so `done`
// runs before this returns.
void reveal_in_file_manager(const std::vector<std::string>& paths,
                            std::function<void(Result<void>)> done) {
  if (paths.empty()) return done({});
  // Every path is checked before anything is shown, so a refusal shows nothing.
  std::vector<std::filesystem::path> absolute;
  for (const auto& path : paths) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path_from_utf8(path), ec);
    // The folder to show would be the item itself, or something above it.
    const std::filesystem::path name = full.filename();
    if (ec || name.empty() || name == "." || name == "..") {
      return done(fail("invalid path: " + path));
    }
    absolute.push_back(full.lexically_normal());
  }
  const ComScope com;
  const std::filesystem::path folder_path = absolute.front().parent_path();
  auto folder = item_of(folder_path);
  if (!folder) return done(std::move(folder).take_error());
  std::vector<ItemList> items;
  std::vector<LPCITEMIDLIST> children;
  for (const auto& path : absolute) {
    if (path.parent_path() != folder_path) continue;
    auto item = item_of(path);
    if (!item) return done(std::move(item).take_error());
    children.push_back(::ILFindLastID(item->get()));
    items.push_back(std::move(*item));
  }
  const HRESULT shown = ::SHOpenFolderAndSelectItems(
      folder->get(), static_cast<UINT>(children.size()), children.data(), 0);
  if (FAILED(shown)) {
    return done(fail("the file manager could not show " + paths.front() + " (" +
                     os_error_text(static_cast<int>(HRESULT_CODE(shown))) + ")"));
  }
  done({});
}

}  // namespace kinlume::platform
