/*
 * Makes two small certificate chains with OpenSSL and writes them as PEM files. `test_ca` builds
 * both on its first call through `make_chain`, which creates a self-signed CA, signs a server
 * certificate with it and hands back the file paths. The chains differ in their keys, and a
 * separate CA file is written for the trusted one alone. A failure that `check` sees becomes an
 * exception.
 */
#include "support/hosting/test_ca.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/temp_dir.hpp"

namespace veltrix::testing::hosting {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Builds the extension from OpenSSL's configuration text. The context names both certificates
// because `hash` reads the subject's public key and `keyid` the issuer's key identifier; so the
// key must be set first, and a CA needs its identifier before it issues a leaf.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(certificate, extension, -1);
  // `X509_add_ext` stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer_key` as `issuer`
// (itself when null).
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                             long serial) {
  Certificate certificate(X509_new(), X509_free);
  check(certificate != nullptr, "X509_new");
  X509* c = certificate.get();
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Starts a minute back, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(c), -60);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 60 * 60);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                             -1, 0);
  X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : c;
  if (issuer == nullptr) {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(c, signer, NID_subject_key_identifier, "hash");
  } else {
    const std::string names = "DNS:" + std::string(kGithubHost) + ",DNS:" + std::string(kDevOpsHost) +
                              ",DNS:" + std::string(kUpdateHost);
    add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(c, signer, NID_ext_key_usage, "serverAuth");
    add_extension(c, signer, NID_subject_alt_name, names.c_str());
    add_extension(c, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last, since the signature covers all the fields and extensions above.
  check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "fopen");
  const int written = write(file);
  // Closed before the check below, whose exception would otherwise leave the file open.
  std::fclose(file);
  check(written == 1, "PEM write");
}

// A CA, a leaf it signed for the stand-in names, and the leaf's files in `folder`.
ServerCertificate make_chain(const std::filesystem::path& folder, std::string_view prefix,
                             std::filesystem::path* ca_file) {
  Key ca_key = make_key();
  Certificate ca = make_certificate(ca_key.get(), "Veltrix test CA", nullptr, nullptr, 1);
  Key leaf_key = make_key();
  Certificate leaf = make_certificate(leaf_key.get(), kGithubHost.data(), ca.get(), ca_key.get(), 2);
  ServerCertificate out{folder / (std::string(prefix) + "-chain.pem"), folder / (std::string(prefix) + "-key.pem")};
  // The leaf must come first: OpenSSL's chain loader takes the first certificate as the server's
  // own.
  write_pem(out.chain, [&](FILE* f) { return PEM_write_X509(f, leaf.get()) == 1 ? PEM_write_X509(f, ca.get()) : 0; });
  write_pem(out.key, [&](FILE* f) {
    return PEM_write_PrivateKey(f, leaf_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (ca_file != nullptr) {
    *ca_file = folder / (std::string(prefix) + "-ca.pem");
    write_pem(*ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  }
  return out;
}

}  // namespace

const TestCa& test_ca() {
  // Built before `made` and so destroyed after it. If making the chains throws, the folder stays
  // and the next call tries again.
  static TempDir folder;
  static const TestCa made = [] {
    TestCa ca;
    ca.trusted = make_chain(folder.path(), "trusted", &ca.ca_file);
    // Same names and serials as the trusted chain but other keys, so a client that trusts
    // `ca_file` rejects it for its signer, not for its host name.
    ca.untrusted = make_chain(folder.path(), "untrusted", nullptr);
    return ca;
  }();
  return made;
}

}  // namespace veltrix::testing::hosting
