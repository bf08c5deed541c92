// The HTTP client's fault table on libcurl, against the local servers started here.
#include <gtest/gtest.h>

#include "support/linux/http_fault_servers.hpp"
#include "unit/update/http/fault_table.hpp"

namespace kinlume::update {
namespace {

TEST(HttpFaults, EveryFaultEndsAsTheTableSays) {
  test_support::HttpFaultServers servers;
  fault_table::run_rows(fault_table::parse_servers(servers.where()), fault_table::Stack::Curl);
}

TEST(HttpFaults, CredentialsGoOnlyToTheOriginTheyWereGivenFor) {
  test_support::HttpFaultServers servers;
  fault_table::run_credential_rows(fault_table::parse_servers(servers.where()));
}

}  // namespace
}  // namespace kinlume::update
