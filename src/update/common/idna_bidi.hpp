#pragma once
// The bidirectional rule for host names (RFC 5893, section 2), as UTS #46 applies it: once
// any label holds a right-to-left character, every label of the name must keep it.
#include <string>
#include <vector>

namespace kinlume::update {

// `labels` are the mapped labels (Unicode, no dots).
bool bidi_rule_holds(const std::vector<std::u32string>& labels);

}  // namespace kinlume::update
