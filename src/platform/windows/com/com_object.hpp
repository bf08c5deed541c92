#pragma once
// The IUnknown part of the COM objects the host hands to Windows and to WebView2: one
// interface besides IUnknown, reference-counted, ended by the last Release().
#include <windows.h>

#include <atomic>

// COM objects end through Release(), never through a pointer to their interface: the
// interfaces' missing virtual destructors are as COM defines them.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kinlume::platform::windows {

template <typename Interface>
class ComObject : public Interface {
 public:
  // Created with one reference, for the creator to take over.
  explicit ComObject(REFIID iid) : iid_(iid) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
  IID iid_;
};

}  // namespace kinlume::platform::windows
