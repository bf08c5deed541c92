// The environment options object: the runtime reads the browser arguments, the language
// and the version of the runtime this program was built against through it.
#include "platform/windows/webview/environment_options.hpp"

#include <cwchar>

#include "platform/windows/com/com_object.hpp"

namespace kinlume::platform::windows {
namespace {

// The runtime version of the SDK's headers: the loader refuses an older runtime, whose
// interfaces this program may need.
constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"131.0.2903.40";

// A copy in task memory, which the caller of a getter frees with CoTaskMemFree.
HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

// Only the first option set: the later ones (custom schemes, tracking prevention, extensions,
// channels, scroll bars) keep the runtime's defaults, and with them the documented variables.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(const EnvironmentSettings& settings)
      : ComObject(IID_ICoreWebView2EnvironmentOptions),
        arguments_(settings.additional_browser_arguments),
        language_(settings.language),
        target_version_(kTargetCompatibleBrowserVersion) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return co_task_copy(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const EnvironmentSettings& settings) {
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(settings));
  return options;
}

}  // namespace kinlume::platform::windows
