#pragma once
// A minisign key pair made by the minisign tool, without a password, and signatures made
// with it by the same tool.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/file_bytes.hpp"
#include "support/linux/run_program.hpp"
#include "support/temp_dir.hpp"

namespace kinlume::update::testing {

class MinisignKey {
 public:
  MinisignKey() {
    if (!run({"minisign", "-G", "-W", "-p", pub_path().string(), "-s", sec_path().string()})) {
      throw std::runtime_error("minisign -G failed");
    }
  }
  // The public-key file, base64-encoded as the configuration holds it.
  std::string public_key_base64() const { return base64(read_file(pub_path())); }

  // The .minisig file for `package`, base64-encoded as the manifest carries it.
  std::string sign(const Bytes& package, bool legacy,
                   const std::string& trusted_comment = "timestamp:1 file:package") const {
    const auto file = dir_.path() / "package";
    const auto sig = dir_.path() / "package.minisig";
    std::filesystem::remove(sig);
    write_file(file, package);
    std::vector<std::string> argv = {"minisign", "-S"};
    if (legacy) argv.push_back("-l");
    for (const std::string& a :
         {std::string("-s"), sec_path().string(), std::string("-m"), file.string(),
          std::string("-x"), sig.string(), std::string("-t"), trusted_comment}) {
      argv.push_back(a);
    }
    if (!run(argv)) throw std::runtime_error("minisign -S failed");
    return base64(read_file(sig));
  }

  std::filesystem::path pub_path() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec_path() const { return dir_.path() / "key.sec"; }

 private:
  TempDir dir_;
};

}  // namespace kinlume::update::testing
