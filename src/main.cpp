/*
 * Hands the full command line, argv[0] included, to the application.
 */
#include <string>
#include <vector>

#include "host/app/run.hpp"

int main(int argc, char** argv) {
  return kinlume::app::run(std::vector<std::string>(argv, argv + argc));
}
