#pragma once
// Which operating system the program is built for, for the portable code that must name
// it (the updater's build identity, which picks the packages meant for this system).
namespace kinlume::platform {

enum class OsFamily { Linux, Windows };

// The build's own (src/platform/<os>/os_family.cpp).
OsFamily os_family();

}  // namespace kinlume::platform
