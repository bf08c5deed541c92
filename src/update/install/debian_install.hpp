#pragma once
// Handing a verified Debian package to the system's package installer (Linux builds):
// the package goes into a fresh private folder like any installer, `pkexec apt-get
// install` installs it with the system's own authorisation and progress, and the program
// is started again with the same arguments once the installer has ended.
#include "base/result.hpp"
#include "update/install/install.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"

namespace kinlume::update {

// Fails before the hand-over (a missing pkexec or apt-get included) with the program
// running on; once the installer has been started the process ends with code 0.
Result<void> install_debian_package(const PendingUpdate& update, VerifiedPackage& package,
                                    const UpdaterContext& host,
                                    const InstallEnvironment& environment);

}  // namespace kinlume::update
