/*
 * Answers `close` by closing the handle `rid` in the invocation's resources, with null on success
 * or the error of the failed close.
 */
#include "host/services/resources.hpp"

#include <cstdint>

namespace kinlume::services {

ResourcesService::ResourcesService() : CommandTable("resources") {
  answer_with("close", [](bridge::Invocation& inv) -> Result<json> {
    // The range is limited to unsigned 32-bit values ahead of the cast to a handle.
    auto rid = read_integer_arg(inv, "rid", 0, UINT32_MAX);
    if (!rid) return std::move(rid).take_error();
    auto closed = inv.resources()->close(static_cast<bridge::Rid>(*rid));
    if (!closed) return std::move(closed).take_error();
    return json(nullptr);
  });
}

}  // namespace kinlume::services
