#pragma once
// The certificates of the hosting stand-ins, made once per test process: a trusted CA
// and a server certificate for every stand-in name, and a second CA that no client
// trusts with a certificate for the same names. EC P-256, valid for one day, PEM files
// in a temporary folder that lives as long as the process.
#include <filesystem>
#include <string_view>

namespace veltrix::testing::hosting {

// The names the server certificates carry (the reserved `.test` domain).
inline constexpr std::string_view kGithubHost = "api.github.test";
inline constexpr std::string_view kDevOpsHost = "ado.example.test";
inline constexpr std::string_view kUpdateHost = "updates.veltrix.test";

struct ServerCertificate {
  std::filesystem::path chain;  // the leaf, then its CA
  std::filesystem::path key;
};

struct TestCa {
  std::filesystem::path ca_file;  // what clients trust
  ServerCertificate trusted;      // signed by `ca_file`'s CA
  ServerCertificate untrusted;    // signed by the CA nobody trusts
};

// Makes the certificates on first use; throws when OpenSSL fails.
const TestCa& test_ca();

}  // namespace veltrix::testing::hosting
