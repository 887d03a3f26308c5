/*
 * Makes a root key and certificate, and signs certificates for fresh keys with it, handing the
 * results out as PEM text. Root and issued certificates start from the same unsigned form, then
 * receive their issuer and extensions, and are signed last because the signature covers all that
 * was set before. A root kept in a folder is written on first use and read back afterwards.
 * Failures leave as exceptions.
 */
#include "certificate_authority.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace morvanta::devcloud {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("certificate authority: ") + what); }

std::shared_ptr<EVP_PKEY> newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("cannot make a key");
  return {key, EVP_PKEY_free};
}

std::string pemOf(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("cannot write a certificate");
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is freed
  // on return.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// No cipher and no passphrase are given, so the PEM holds the key unencrypted.
std::string pemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("cannot write a key");
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The context names both certificates because some values are worked out from them: "hash" from
// the subject's public key, "keyid" from the issuer's key identifier. The key must therefore be
// set before this is called. X509_add_ext stores a copy, hence the free.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) fail("cannot make an extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returned without issuer, extensions or signature; create and issue add these.
std::shared_ptr<X509> newCertificate(EVP_PKEY* key, const std::string& commonName, std::chrono::hours validity) {
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  if (!cert) fail("out of memory");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit leaves at most 127 bits, so the serial's DER form needs no leading zero
  // byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // A little slack for a device whose clock runs behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Counted from now and not from the start set above, so the whole span is an hour longer than
  // asked.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validity.count()) * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

}  // namespace

// The PEM is made from the member cert_, as the parameter has been moved from by then. This relies
// on cert_ being declared before rootPem_ in the class.
CertificateAuthority::CertificateAuthority(std::shared_ptr<EVP_PKEY> key, std::shared_ptr<X509> cert)
    : key_(std::move(key)), cert_(std::move(cert)), rootPem_(pemOf(cert_.get())) {}

CertificateAuthority CertificateAuthority::create(const std::string& commonName) {
  auto key = newKey();
  auto cert = newCertificate(key.get(), commonName, std::chrono::hours(24 * 3650));
  // Issuer and subject are the same name, as a self-signed root needs.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The certificates issued later copy this identifier through their "keyid" extension, which
  // could not be made without it.
  addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("cannot sign the root");
  return CertificateAuthority(std::move(key), std::move(cert));
}

CertificateAuthority CertificateAuthority::loadOrCreate(const std::filesystem::path& folder) {
  const auto certFile = folder / "ca.cert.pem";
  const auto keyFile = folder / "ca.key.pem";
  // The certificate file alone decides whether a root exists, which is why the key is written
  // first. A run that stops between the two leaves a lone key, and the next run makes a new pair
  // over it.
  if (!std::filesystem::exists(certFile)) {
    CertificateAuthority made = create("Morvanta devcloud CA");
    writePrivateFile(keyFile, pemOf(made.key_.get()));
    writePrivateFile(certFile, made.rootPem_);
    return made;
  }
  std::string certPem = readFile(certFile);
  std::string keyPem = readFile(keyFile);
  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())),
                                                    BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                                   BIO_free);
  X509* cert = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr || key == nullptr) {
    // Either may be null here; both free functions accept that, so whichever one was read is
    // released.
    X509_free(cert);
    EVP_PKEY_free(key);
    fail("the kept root does not read");
  }
  return CertificateAuthority(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), std::shared_ptr<X509>(cert, X509_free));
}

IssuedCertificate CertificateAuthority::issue(const CertificateRequest& request) const {
  auto key = newKey();
  auto cert = newCertificate(key.get(), request.commonName, request.validity);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get()));
  addExtension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), cert_.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  std::string usage;
  if (request.serverAuth) usage = "serverAuth";
  // Both uses give "serverAuth,clientAuth"; with neither, the extension is left out altogether.
  if (request.clientAuth) usage += usage.empty() ? "clientAuth" : ",clientAuth";
  if (!usage.empty()) addExtension(cert.get(), cert_.get(), NID_ext_key_usage, usage);
  std::string names;
  for (const auto& dns : request.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : request.ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) addExtension(cert.get(), cert_.get(), NID_subject_alt_name, names);
  addExtension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
  if (X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) fail("cannot sign a certificate");
  return IssuedCertificate{pemOf(cert.get()), pemOf(key.get())};
}

// The content goes to a neighbouring ".tmp" file that is renamed over the target at the end, so a
// reader finds the old file or the whole new one.
void writePrivateFile(const std::filesystem::path& file, const std::string& content) {
  const auto temp = file.string() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp);
  std::size_t written = 0;
  // write may take fewer bytes than offered, so the rest is offered again until all are out.
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      // Kept because close may overwrite errno before the exception is built.
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "cannot write " + temp);
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed to disk before the rename, so that the final name does not come to stand for content
  // that was still unwritten.
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "cannot write");
  std::filesystem::rename(temp, file);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace morvanta::devcloud
