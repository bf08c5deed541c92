/*
 * Takes objects out of the handle table, singly or all at once, and builds the error for an
 * unknown handle.
 */
#include "host/bridge/resource_table.hpp"

namespace kinlume::bridge {

Error ResourceTable::invalid(Rid rid) {
  return fail("The resource id " + std::to_string(rid) + " is invalid.");
}

Result<void> ResourceTable::close(Rid rid) {
  std::shared_ptr<void> released;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return invalid(rid);
    released = std::move(it->second.object);
    entries_.erase(it);
  }
  return {};
}

void ResourceTable::clear() {
  // Outlives the lock below, so a destructor that uses this table does not lock mutex_ twice.
  std::map<Rid, Entry> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kinlume::bridge
