// The composition root: from process start to process end.
#include "app/run.hpp"

#include <utility>

#include "app/application.hpp"

namespace kinlume::app {

int run(const std::vector<std::string>& args, Hooks hooks) {
  Application application(args, std::move(hooks));
  return application.run();
}

}  // namespace kinlume::app
