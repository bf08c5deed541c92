#pragma once
// The window's own OLE drop target: files dragged onto the window become the host's drag
// events (enter with the paths, over, drop with the paths, leave), never the page's.
#include <windows.h>

#include <oleidl.h>

#include <functional>

#include "platform/window.hpp"
#include "platform/windows/com/com_handler.hpp"

namespace kinlume::platform::windows {

ComPtr<IDropTarget> make_drop_target(HWND window, std::function<void(const DragEvent&)> report);

}  // namespace kinlume::platform::windows
