/*
 * Restricts where libraries are searched before running the application with its arguments.
 */
#include <string>
#include <vector>

#include "app/run.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  kinlume::platform::restrict_library_search();
  return kinlume::app::run(kinlume::platform::program_arguments(argc, argv));
}
