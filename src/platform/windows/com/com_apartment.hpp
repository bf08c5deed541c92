#pragma once
// A COM apartment entered on the calling thread for as long as the object lives: entered
// when it is made, left when it goes, and left only when it was entered (a thread already
// in an apartment of another kind keeps that one).
#include <windows.h>

namespace kinlume::platform::windows {

class ComApartment {
 public:
  // A single-threaded apartment with OLE (OleInitialize): what a thread with windows
  // needs, drag and drop included.
  static ComApartment with_ole();
  // A single-threaded apartment without OLE's old DDE (CoInitializeEx): what a worker
  // thread needs for a shell call that may load shell extensions.
  static ComApartment single_threaded();

  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&&) = delete;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

  // The call's outcome: S_OK, or S_FALSE when this thread was already in such an
  // apartment (both are left again), or the failure.
  HRESULT result() const { return result_; }
  bool entered() const { return SUCCEEDED(result_); }

 private:
  enum class Kind { Ole, Com };
  ComApartment(Kind kind, HRESULT result) : kind_(kind), result_(result) {}

  Kind kind_;
  HRESULT result_;
};

}  // namespace kinlume::platform::windows
