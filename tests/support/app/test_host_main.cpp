// kinlume-test-host: the program as `kinlume` runs it, with the end-to-end tests' hooks.
#include "app/run.hpp"
#include "platform/process.hpp"
#include "support/app/test_hooks.hpp"

int main(int argc, char** argv) {
  kinlume::platform::restrict_library_search();
  return kinlume::app::run(kinlume::platform::program_arguments(argc, argv),
                           kinlume::app::testing::test_hooks());
}
