#pragma once
// One COM object for every WebView2 completion and event handler: the interface's single
// Invoke method forwards to a C++ callable. Reference-counted like any COM object; the
// web view holds it for as long as it may call it.
#include <windows.h>

#include <wrl/client.h>

#include <functional>
#include <utility>

#include "platform/windows/com/com_object.hpp"

namespace kinlume::platform::windows {

using Microsoft::WRL::ComPtr;

template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, typename Class, typename... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  ComHandler(REFIID iid, Function function)
      : ComObject<Interface>(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return function_ ? function_(args...) : S_OK;
  }

 private:
  ~ComHandler() override = default;
  Function function_;
};

// A new handler for `Interface` (whose IID is `iid`) calling `function`.
template <typename Interface, typename Function>
ComPtr<Interface> com_handler(REFIID iid, Function function) {
  ComPtr<Interface> handler;
  // Created with one reference, which the ComPtr takes over.
  handler.Attach(new ComHandler<Interface>(iid, std::move(function)));
  return handler;
}

// `object` as `Target` (whose IID is `iid`), or null when it does not offer it. (The SDK's
// interfaces carry no compiler-visible IID, so ComPtr::As cannot be used.)
template <typename Target, typename Source>
ComPtr<Target> query(const ComPtr<Source>& object, REFIID iid) {
  ComPtr<Target> target;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(target.GetAddressOf()));
  return target;
}

}  // namespace kinlume::platform::windows
