// The program's window: logical sizes scaled by the DPI of the monitor it is on (the
// process is per-monitor aware), the web view filling its client area, the host's drop
// target, and the page-facing queries and actions.
#include "platform/windows/window/web_window.hpp"

#include <ole2.h>

#include <string>
#include <utility>

#include "platform/windows/window/drop_target.hpp"
#include "platform/windows/window/title_bar_theme.hpp"
#include "platform/windows/wide_string.hpp"
#include "platform/windows/window/window_icon.hpp"

namespace kinlume::platform::windows {
namespace {

// The icon group of the executable's resources, the file's icon in the shell.
constexpr int kIconResource = 32512;

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// The second test replaces the first one's result, so it asks about `resizable` again. Without
// decorations a window is a bare popup, with a sizing frame only if it may be resized; a fixed
// window with decorations keeps its caption and minimise box.
DWORD window_style(const WindowSettings& s) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!s.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!s.decorations) style = WS_POPUP | (s.resizable ? WS_THICKFRAME : 0);
  return style;
}

// The outer size of a window whose client area is `client` logical pixels at `dpi`.
SIZE outer_for(Size client, HWND window, UINT dpi) {
  // 800 logical pixels at 144 dpi become 800 * 144 / 96 = 1200 physical ones.
  RECT r{0, 0, MulDiv(client.width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
         MulDiv(client.height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // Grows the rectangle outwards by the frame, so left and top may turn negative; the size is
  // therefore the difference of the edges. FALSE: no menu bar.
  AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// The window keeps a raw pointer to this object from WM_NCCREATE to WM_DESTROY, so the object must
// stay at one address for that time. Messages arrive through procedure(), which hands them to
// handle().
class Win32WebWindow final : public WebWindow {
 public:
  Win32WebWindow(const WindowSettings& settings, std::function<void()> on_closing,
                 std::function<void()> on_closed)
      : label_(settings.label),
        min_size_(settings.min_size),
        on_closing_(std::move(on_closing)),
        on_closed_(std::move(on_closed)) {}

  ~Win32WebWindow() override {
    // Torn down by its owner: no "closed" report.
    on_closed_ = nullptr;
    // DestroyWindow runs the WM_DESTROY branch of handle() before it returns, and works only on
    // the thread that created the window.
    if (window_ != nullptr) DestroyWindow(window_);
    if (view_) view_->close();
    // The icons go after the window that shows them; WM_SETICON leaves their ownership here.
    if (small_icon_ != nullptr) DestroyIcon(small_icon_);
    if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  }

  Result<void> build(const WindowSettings& s, WebViewSetup setup, const Pump& pump, Post post) {
    const DWORD style = window_style(s);
    // `this` travels as the creation parameter to procedure(). Messages already arrive during this
    // call, while window_ is still null, which is why handle() works with the handle it is given.
    window_ = CreateWindowExW(0, kWindowClass, widen(s.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              instance(), this);
    if (window_ == nullptr) {
      return fail("could not create the window (error " + std::to_string(GetLastError()) + ")");
    }
    // Before it is first shown; a system that can't keeps its light title bar.
    (void)apply_title_bar_theme(window_);
    // Windows chose the position, and with it the monitor: size the window for that
    // monitor's scale before it is shown.
    const SIZE outer = outer_for(s.size, window_, GetDpiForWindow(window_));
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Without usable pixels the window keeps the icon of its class.
    if (s.icon_rgba != nullptr) {
      big_icon_ = icon_from_rgba(s.icon_rgba, s.icon_width, s.icon_height);
      if (big_icon_ != nullptr) {
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
        // A copy with a handle of its own, so that the destructor can destroy each icon once.
        small_icon_ = CopyIcon(big_icon_);
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
      }
    }
    // Shown and painted at once, so the empty window is on screen before the web view is created.
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);

    // Copied first, because `setup` is moved into the web view on the next line.
    auto on_drag = setup.on_drag;
    auto view = WebView::create(window_, label_, std::move(setup), pump, std::move(post));
    if (!view) {
      // The caller learns of this failure from the returned error, so the closed hook must not run
      // as well. WM_DESTROY clears window_, and the destructor then has no window left to destroy.
      on_closed_ = nullptr;
      DestroyWindow(window_);
      return std::move(view).take_error();
    }
    view_ = std::move(view).value();
    drop_target_ = make_drop_target(window_, std::move(on_drag));
    // Needs OLE initialised on this thread. WM_DESTROY revokes the registration.
    RegisterDragDrop(window_, drop_target_.Get());
    return {};
  }

  const std::string& label() const override { return label_; }

  void call_function(const std::string& body,
                     std::function<void(Result<std::string>)> done) override {
    // After the window is gone, `done` gets the error at once, within this call.
    if (!view_ || window_ == nullptr) return done(fail("the window is closed"));
    view_->call_function(body, std::move(done));
  }
  void snapshot(std::function<void(Result<std::string>)> done) override {
    if (!view_ || window_ == nullptr) return done(fail("the window is closed"));
    view_->snapshot(std::move(done));
  }

  std::string title() const override {
    if (window_ == nullptr) return "";
    // One extra unit for the terminating null, which GetWindowTextW writes but doesn't count:
    // "Log" needs 4 units and returns 3. The resize cuts the text to what was really copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window_, text.data(),
                                                        static_cast<int>(text.size()))));
    return narrow(text);
  }
  // In physical pixels, unlike the logical sizes in the settings; a closed window gives 0 by 0.
  Size inner_size() const override {
    RECT r{};
    if (window_ != nullptr) GetClientRect(window_, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  Size outer_size() const override {
    RECT r{};
    if (window_ != nullptr) GetWindowRect(window_, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  Position inner_position() const override {
    // The client area's own origin, turned into screen coordinates.
    POINT p{0, 0};
    if (window_ != nullptr) ClientToScreen(window_, &p);
    return {p.x, p.y};
  }
  Position outer_position() const override {
    RECT r{};
    if (window_ != nullptr) GetWindowRect(window_, &r);
    return {r.left, r.top};
  }
  double scale_factor() const override {
    if (window_ == nullptr) return 1.0;
    // 144 dpi gives 144 / 96 = 1.5.
    return static_cast<double>(GetDpiForWindow(window_)) / USER_DEFAULT_SCREEN_DPI;
  }
  bool is_maximized() const override { return window_ != nullptr && IsZoomed(window_); }
  bool is_minimized() const override { return window_ != nullptr && IsIconic(window_); }
  bool is_fullscreen() const override {
    // A window without a caption that covers its whole monitor.
    if (window_ == nullptr || (style() & WS_CAPTION) != 0) return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT r{};
    GetWindowRect(window_, &r);
    // Compared with the full monitor rectangle, not the work area, so a window that leaves the
    // taskbar free doesn't count.
    return GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor) &&
           EqualRect(&r, &monitor.rcMonitor);
  }
  bool is_focused() const override { return window_ != nullptr && GetForegroundWindow() == window_; }
  bool is_visible() const override { return window_ != nullptr && IsWindowVisible(window_); }
  // WS_CAPTION is two bits, one of them WS_BORDER, so both must be set. A closed window has style
  // 0 and counts as undecorated.
  bool is_decorated() const override { return (style() & WS_CAPTION) == WS_CAPTION; }
  bool is_resizable() const override { return (style() & WS_THICKFRAME) != 0; }
  void toggle_maximize() override {
    if (window_ == nullptr) return;
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
  }
  void start_drag() override {
    if (window_ == nullptr) return;
    // The system's own move loop, as a press on the title bar starts it.
    ReleaseCapture();
    // handle() leaves this message to DefWindowProcW, whose move loop runs inside the call: it
    // returns only when the drag is over.
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  }

  // Messages before WM_NCCREATE or after WM_DESTROY find no object and get the default handling.
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(hwnd, message, wparam, lparam);
  }

 private:
  LONG_PTR style() const { return window_ != nullptr ? GetWindowLongPtrW(window_, GWL_STYLE) : 0; }

  // Branches that return have dealt with the message; those that break pass it on to
  // DefWindowProcW.
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_theme_change(message, lparam)) (void)apply_title_bar_theme(hwnd);
    switch (message) {
      case WM_GETMINMAXINFO: {
        // The minimum is a client size in logical pixels, like the initial size.
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE min = outer_for(min_size_, hwnd, GetDpiForWindow(hwnd));
        info->ptMinTrackSize = {min.cx, min.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        // Moved to a monitor of another scale: the size the system suggests keeps the
        // logical size.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // The resize sends WM_SIZE in turn, which fits the web view to the new client area.
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        // Empty until build() has its web view; earlier size changes have nothing to fit.
        if (view_) {
          RECT r{};
          GetClientRect(hwnd, &r);
          view_->fit(r);
        }
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        if (view_) view_->parent_moved();
        break;
      case WM_CLOSE:
        // Never refused: the hook only runs before the window starts to go.
        if (on_closing_) on_closing_();
        // DefWindowProcW answers WM_CLOSE by destroying the window, which leads to WM_DESTROY
        // below.
        break;
      case WM_DESTROY: {
        RevokeDragDrop(hwnd);
        // The window handle is still valid here, so the view closes before its parent is gone.
        if (view_) view_->close();
        window_ = nullptr;
        // Later messages, such as WM_NCDESTROY, must not reach an object that the hook below may
        // have deleted.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Moved to a local so that the hook survives even if it deletes this object; no member is
        // touched after the call.
        auto closed = std::move(on_closed_);
        on_closed_ = nullptr;
        if (closed) closed();
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::string label_;
  Size min_size_;
  std::function<void()> on_closing_;
  std::function<void()> on_closed_;
  // Null before creation and again from WM_DESTROY on; the queries and actions check it first.
  HWND window_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<WebView> view_;
  ComPtr<IDropTarget> drop_target_;
};

}  // namespace

// Must have succeeded before WebWindow::create, since CreateWindowExW fails for an unknown class.
// Further calls find the class and return true.
bool register_window_class() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(instance(), kWindowClass, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32WebWindow::procedure;
  wc.hInstance = instance();
  wc.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(kIconResource));
  if (wc.hIcon == nullptr) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour stands in for a brush as its index plus one, so that index 0 isn't taken for
  // no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0;
}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSettings& settings,
                                                     WebViewSetup setup,
                                                     std::function<void()> on_closing,
                                                     std::function<void()> on_closed,
                                                     const Pump& pump, Post post) {
  auto window =
      std::make_unique<Win32WebWindow>(settings, std::move(on_closing), std::move(on_closed));
  auto built = window->build(settings, std::move(setup), pump, std::move(post));
  // Returning here deletes the half-built window object, whose destructor frees what build() had
  // made.
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<WebWindow>(std::move(window));
}

}  // namespace kinlume::platform::windows
