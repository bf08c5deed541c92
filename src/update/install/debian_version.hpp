#pragma once
// Debian version texts, as dpkg orders them: what a package's Version field says about
// the offered version of an update.
#include <string_view>

namespace kinlume::update {

// dpkg's order of two upstream (or revision) parts: negative, zero or positive. Runs of
// digits compare as numbers, everything else character by character with letters before
// other characters and "~" before everything, even the end.
int compare_debian_part(std::string_view a, std::string_view b);

// Whether a package whose Version field is `field` installs exactly the offered semantic
// version `version` (normalised, as the check leaves it), so that the program started
// after the installation reports that version. The field may carry a Debian revision
// ("0.2.0-1", "0.2.0-0+deb13u1"); what comes before it must equal, by dpkg's order, the
// offered version written the Debian way: a pre-release after "~" instead of "-"
// ("0.2.0-rc.1" is "0.2.0~rc.1"), build metadata kept. An epoch other than 0 is refused:
// the program's own version has none, and a package with one would make every later
// package without one a downgrade in dpkg's eyes.
bool package_carries_version(std::string_view field, std::string_view version);

}  // namespace kinlume::update
