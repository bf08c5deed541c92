// The composition root: from process start to process end.
#include "app/run.hpp"

#include "app/application.hpp"

namespace kinlume::app {

int run(const std::vector<std::string>& args) {
  Application application(args);
  return application.run();
}

}  // namespace kinlume::app
