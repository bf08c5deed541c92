// The Microsoft runtime pieces that the WebView2 loader's objects call, as that code
// expects them to behave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

extern "C" {
extern std::uintptr_t __security_cookie;
void __security_check_cookie(std::uintptr_t cookie);
void _Init_thread_header(int* guard);
void _Init_thread_footer(int* guard);
// Microsoft's decorated names cannot be spelled in C++: reached through a jump.
void* kinlume_test_msvc_new(std::size_t size, const std::nothrow_t&);
}
asm(R"(
    .text
    .globl kinlume_test_msvc_new
kinlume_test_msvc_new:
    jmp "??2@YAPEAX_KAEBUnothrow_t@std@@@Z"
)");

namespace {

TEST(LoaderRuntimeShim, TheStackCookieIsDrawnAtStartAndChecksItself) {
  EXPECT_NE(__security_cookie, 0x00002B992DDFA232ULL);
  EXPECT_NE(__security_cookie, 0u);
  EXPECT_EQ(__security_cookie >> 48, 0u);
  __security_check_cookie(__security_cookie);  // returns: the cookie is intact
}

TEST(LoaderRuntimeShim, ALocalStaticIsInitialisedOnceWhateverTheThreads) {
  int guard = 0;
  _Init_thread_header(&guard);
  ASSERT_EQ(guard, -1);  // this caller runs the initialiser
  _Init_thread_footer(&guard);
  EXPECT_GT(guard, INT32_MIN);
  EXPECT_NE(guard, -1);
  EXPECT_NE(guard, 0);
  const int done = guard;
  _Init_thread_header(&guard);  // already done: nothing to run
  EXPECT_EQ(guard, done);

  // Racing threads: exactly one runs the initialiser; the others wait for it.
  int shared = 0;
  int runs = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      _Init_thread_header(&shared);
      if (shared == -1) {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        _Init_thread_footer(&shared);
      }
      EXPECT_NE(shared, -1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
}

TEST(LoaderRuntimeShim, NothrowNewUnderMicrosoftsNameAllocatesFromTheCRuntime) {
  void* p = kinlume_test_msvc_new(64, std::nothrow);
  ASSERT_NE(p, nullptr);
  std::free(p);  // what the C runtime's operator delete does with it
  void* empty = kinlume_test_msvc_new(0, std::nothrow);
  EXPECT_NE(empty, nullptr);
  std::free(empty);
}

}  // namespace
