/*
 * Carries the entry call's HRESULT from factory to destructor, which uses it to decide whether to
 * leave the apartment.
 */
#include "platform/windows/com/com_apartment.hpp"

#include <objbase.h>
#include <ole2.h>

namespace kinlume::platform::windows {

ComApartment ComApartment::with_ole() { return {Kind::Ole, ::OleInitialize(nullptr)}; }

ComApartment ComApartment::single_threaded() {
  return {Kind::Com,
          ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)};
}

ComApartment::ComApartment(ComApartment&& other) noexcept
    : kind_(other.kind_), result_(other.result_) {
  // The moved-from object no longer leaves the apartment.
  other.result_ = E_FAIL;
}

// Must run on the thread that entered, since COM counts entries per thread.
ComApartment::~ComApartment() {
  // RPC_E_CHANGED_MODE, for example, is a failure, so nothing is undone.
  if (!entered()) return;
  // OleUninitialize also closes COM, so one call suffices.
  if (kind_ == Kind::Ole) {
    ::OleUninitialize();
  } else {
    ::CoUninitialize();
  }
}

}  // namespace kinlume::platform::windows
