/*
 * Generates, in memory, a fresh P-256 CA and a server certificate signed by it, and returns both
 * certificates and the server key as PEM text. makeTestCertificates drives the work: newCert
 * builds an unsigned X.509 v3 skeleton with a random serial, validity, subject, issuer and key
 * identifiers. The caller then adds role-specific extensions through addExtension and signs with
 * the CA key. OpenSSL objects are held in unique_ptr aliases whose deleters call the matching free
 * function, so they are freed when fail throws. Every OpenSSL failure ends in fail, which raises
 * std::runtime_error carrying OpenSSL's queued error text.
 */
#include "tools/platform-sandbox/TestCertificates.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace norva::sandbox {
namespace {

// Turns a free function into a unique_ptr deleter, one type per function; unique_ptr calls it only
// on a non-null pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Takes the oldest entry from OpenSSL's per-thread error queue and appends its text, cut to fit
// the 256-byte buffer, to the message.
[[noreturn]] void fail(const std::string& what) {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("test certificates: " + what + ": " + buf);
}

// The OpenSSL calls used here return 1 on success and 0 or a negative value on failure, so
// anything not positive counts as failure.
void check(int ok, const char* what) {
  if (ok <= 0) fail(what);
}

Key newKey() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) fail("EC key generation");
  return k;
}

// The context has no configuration database, so value must be a self-contained extension string
// such as keyid:always; issuer supplies the key for the authority key identifier.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext) fail("extension " + value);
  check(X509_add_ext(cert, ext.get(), -1), "add extension");
}

Cert newCert(const std::string& commonName, EVP_PKEY* key, X509* issuer) {
  Cert c(X509_new());
  if (!c) fail("X509_new");
  // Version is zero-based: 2 means X.509 v3, which extensions require.
  check(X509_set_version(c.get(), 2), "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial), "serial");
  // Clearing the top bit keeps the 128-bit big-endian value positive once it is encoded as an
  // ASN.1 INTEGER.
  serial[0] &= 0x7F;
  std::unique_ptr<BIGNUM, Deleter<BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(c.get())) == nullptr) fail("serial");
  // Backdated one hour so a peer whose clock runs a little behind still sees the certificate as
  // valid; notAfter is now plus 172800 seconds.
  if (X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600) == nullptr) fail("notBefore");
  if (X509_gmtime_adj(X509_getm_notAfter(c.get()), 2L * 24 * 3600) == nullptr) fail("notAfter");
  check(X509_set_pubkey(c.get(), key), "public key");
  X509_NAME* name = X509_get_subject_name(c.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("norva-integra platform sandbox"), -1, -1, 0),
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0),
        "subject");
  // With no issuer the certificate is self-signed, so its issuer name is its own subject.
  check(X509_set_issuer_name(c.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name), "issuer");
  X509* signer = issuer != nullptr ? issuer : c.get();
  // The subject key identifier is hashed from the public key set above and added before the
  // authority key identifier, so a self-signed certificate, being its own issuer, already carries
  // the key id that keyid:always demands.
  addExtension(c.get(), signer, NID_subject_key_identifier, "hash");
  addExtension(c.get(), signer, NID_authority_key_identifier, "keyid:always");
  // Returned unsigned: callers add further extensions and only then sign, since the signature
  // covers them.
  return c;
}

std::string pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  // The memory BIO's buffer is not NUL-terminated; its length comes from BIO_get_mem_data, and the
  // bytes are copied before the BIO is freed.
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("PEM certificate");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so the key is written unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) fail("PEM key");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

bool isIpv4(const std::string& s) {
  unsigned char buf[4];
  // inet_pton with AF_INET accepts only IPv4 text, so IPv6 text or a host name yields false.
  return inet_pton(AF_INET, s.c_str(), buf) == 1;
}

}  // namespace

TestCertificates makeTestCertificates(const std::vector<std::string>& names) {
  if (names.empty()) throw std::runtime_error("test certificates: no server name given");
  Key caKey = newKey();
  // Each CA its own name, so two stand-ins' CAs differ in name as well as
  // in key, as two real CAs do.
  unsigned char marca[4];
  // Four random bytes become eight hex digits plus the terminator; for example, bytes 0a ff 00 12
  // give the suffix 0aff0012.
  check(RAND_bytes(marca, sizeof marca), "CA name");
  char sufixo[9];
  std::snprintf(sufixo, sizeof sufixo, "%02x%02x%02x%02x", marca[0], marca[1], marca[2], marca[3]);
  Cert ca = newCert(std::string("norva-integra test CA ") + sufixo, caKey.get(), nullptr);
  // pathlen:0 lets this CA sign end-entity certificates only; both extensions are critical and are
  // added before signing.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()), "sign CA");

  Key serverKey = newKey();
  // The first name becomes the common name, while all names go into subjectAltName below.
  Cert server = newCert(names.front(), serverKey.get(), ca.get());
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  std::string san;
  for (const auto& n : names) san += (san.empty() ? "" : ",") + std::string(isIpv4(n) ? "IP:" : "DNS:") + n;
  addExtension(server.get(), ca.get(), NID_subject_alt_name, san);
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()), "sign server certificate");

  // The order matches the fields caPem, serverPem and serverKeyPem.
  return {pem(ca.get()), pem(server.get()), pem(serverKey.get())};
}

}  // namespace norva::sandbox
