/*
 * Turns OLE drag callbacks on a window into DragEvent reports and tells the drag source whether a
 * copy is accepted. Entering and dropping each read the file list afresh, while hovering relies on
 * what entering found. Reports run synchronously, so the host's function finishes before OLE gets
 * its answer.
 */
#include "platform/windows/window/drop_target.hpp"

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/com/com_object.hpp"
#include "platform/windows/wide_string.hpp"


namespace kinlume::platform::windows {
namespace {

// Empty for a null object, data without CF_HDROP or a failed lock, so callers need only test for
// emptiness.
std::vector<std::string> dropped_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // The length query leaves out the terminator but the copy counts it: for 8 characters the
      // string holds 8 and the call passes 9, or the last one would be cut off.
      std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
      DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
      paths.push_back(narrow(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

class DropTarget final : public ComObject<IDropTarget> {
 public:
  DropTarget(HWND window, std::function<void(const DragEvent&)> report)
      : ComObject(IID_IDropTarget), window_(window), report_(std::move(report)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    auto paths = dropped_paths(data);
    // Read before the paths are moved into the report.
    has_files_ = !paths.empty();
    report(DragKind::Enter, std::move(paths), point);
    *effect = has_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    report(DragKind::Over, {}, point);
    *effect = has_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    report(DragKind::Leave, {}, {0, 0});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    auto paths = dropped_paths(data);
    *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    report(DragKind::Drop, std::move(paths), point);
    return S_OK;
  }

 private:
  ~DropTarget() = default;

  // Positions in the window's client area, in physical pixels.
  void report(DragKind kind, std::vector<std::string> paths, POINTL screen) {
    POINT point{screen.x, screen.y};
    // Leave has no position; converting its 0,0 would give an offset that depends on where the
    // window stands.
    if (kind != DragKind::Leave) ScreenToClient(window_, &point);
    if (report_) report_(DragEvent{kind, std::move(paths), {point.x, point.y}});
  }

  HWND window_;
  std::function<void(const DragEvent&)> report_;
  // Set by DragEnter because DragOver receives no data object; the next DragEnter overwrites it.
  bool has_files_ = false;
};

}  // namespace

ComPtr<IDropTarget> make_drop_target(HWND window, std::function<void(const DragEvent&)> report) {
  ComPtr<IDropTarget> target;
  target.Attach(new DropTarget(window, std::move(report)));
  return target;
}

}  // namespace kinlume::platform::windows
