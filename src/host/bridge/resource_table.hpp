#pragma once
// Objects the page names by integer handle (a found update, downloaded bytes).
// One table per page; every access is serialised by the table's own lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "base/result.hpp"

namespace kinlume::bridge {

using Rid = std::uint32_t;

class ResourceTable {
 public:
  template <typename T>
  Rid add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    Rid rid = next_++;
    entries_.emplace(rid, Entry{std::static_pointer_cast<void>(std::move(object)), typeid(T)});
    return rid;
  }

  // A missing handle, or one holding another kind of object, is refused with the
  // same text the page sees for an unknown handle.
  template <typename T>
  Result<std::shared_ptr<T>> get(Rid rid) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) {
      return invalid(rid);
    }
    return std::static_pointer_cast<T>(it->second.object);
  }

  Result<void> close(Rid rid);
  void clear();
  std::size_t size() const;

  static Error invalid(Rid rid);

 private:
  struct Entry {
    std::shared_ptr<void> object;
    std::type_index type;
  };
  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, Entry> entries_;
};

}  // namespace kinlume::bridge
