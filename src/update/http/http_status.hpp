#pragma once
// What an HTTP status says to the updater: only a 2xx answer carries what was asked for.

namespace kinlume::update {

constexpr bool successful(int status) { return status >= 200 && status <= 299; }

}  // namespace kinlume::update
