#include "host/app/run.hpp"

namespace kinlume::app {

int run(const std::vector<std::string>&) { return 0; }

}  // namespace kinlume::app
