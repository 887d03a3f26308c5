#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace morvanta::devcloud {

struct IssuedCertificate {
  std::string certPem;
  std::string keyPem;
};

struct CertificateRequest {
  std::string commonName;
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
  bool serverAuth = true;
  bool clientAuth = false;
  std::chrono::hours validity{24 * 365};
};

// A small X.509 certificate authority (ECDSA P-256): the root of the
// devcloud's own HTTPS certificate and of every device's TLS material.
class CertificateAuthority {
 public:
  // A new root held in memory only.
  static CertificateAuthority create(const std::string& commonName);
  // The root kept in the folder ("ca.cert.pem", "ca.key.pem", key 0600),
  // made there on first use.
  static CertificateAuthority loadOrCreate(const std::filesystem::path& folder);

  const std::string& rootPem() const { return rootPem_; }
  // A fresh key pair and a certificate for it, signed by this root.
  IssuedCertificate issue(const CertificateRequest& request) const;

 private:
  CertificateAuthority(std::shared_ptr<EVP_PKEY> key, std::shared_ptr<X509> cert);

  std::shared_ptr<EVP_PKEY> key_;
  std::shared_ptr<X509> cert_;
  std::string rootPem_;
};

// Writes a file that only the owner can read.
void writePrivateFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);

}  // namespace morvanta::devcloud
