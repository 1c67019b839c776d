/*
 * Makes a certificate authority in memory with GnuTLS and issues server certificates signed by it,
 * both handed out as PEM text. The constructor and issue() follow the same path: newKey(),
 * newCertificate() for the shared fields, then the extensions that tell an authority from a
 * server, then signing, then export. Signing has to come after every field is set, because the
 * signature covers them. The authority's key and certificate live in keys_ until the destructor,
 * since each issue() signs with them.
 */
#include "test_authority.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <stdexcept>

namespace audioengine::net::testing {
namespace {

// GnuTLS reports errors as negative codes, so zero and positive results pass; what names the
// failed step in the exception.
void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(result));
}

gnutls_x509_privkey_t newKey() {
  gnutls_x509_privkey_t key;
  check(gnutls_x509_privkey_init(&key), "key");
  // The size argument carries a curve instead of a bit count, encoded by GNUTLS_CURVE_TO_BITS.
  check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
        "key generation");
  return key;
}

// The fields every certificate here shares: version, serial, validity, subject and public key.
gnutls_x509_crt_t newCertificate(gnutls_x509_privkey_t key, const std::string& commonName, unsigned serial) {
  gnutls_x509_crt_t certificate;
  check(gnutls_x509_crt_init(&certificate), "certificate");
  check(gnutls_x509_crt_set_version(certificate, 3), "version");
  // Big-endian, two bytes: serial 2 becomes 00 02. Only the low 16 bits are kept.
  const unsigned char serialBytes[] = {static_cast<unsigned char>(serial >> 8), static_cast<unsigned char>(serial)};
  check(gnutls_x509_crt_set_serial(certificate, serialBytes, sizeof serialBytes), "serial");
  const std::time_t now = std::time(nullptr);
  // Starting an hour back keeps the certificate valid for a checker whose clock runs a little
  // behind.
  check(gnutls_x509_crt_set_activation_time(certificate, now - 3600), "activation");
  check(gnutls_x509_crt_set_expiration_time(certificate, now + 24 * 3600), "expiration");
  check(gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
                                      static_cast<unsigned>(commonName.size())),
        "subject");
  check(gnutls_x509_crt_set_key(certificate, key), "public key");
  return certificate;
}

std::string exportPem(gnutls_x509_crt_t certificate) {
  gnutls_datum_t pem{};
  // GnuTLS allocates the buffer that pem points to, so the text is copied out and the buffer
  // released with gnutls_free.
  check(gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM, &pem), "certificate export");
  std::string text(reinterpret_cast<char*>(pem.data), pem.size);
  gnutls_free(pem.data);
  return text;
}

std::string exportPem(gnutls_x509_privkey_t key) {
  gnutls_datum_t pem{};
  check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &pem), "key export");
  std::string text(reinterpret_cast<char*>(pem.data), pem.size);
  gnutls_free(pem.data);
  return text;
}

}  // namespace

// Defined here, so that the header needs no GnuTLS types.
struct TestAuthority::Keys {
  gnutls_x509_privkey_t key;
  gnutls_x509_crt_t certificate;
};

TestAuthority::TestAuthority() : keys_(new Keys{newKey(), nullptr}) {
  keys_->certificate = newCertificate(keys_->key, "Zvonlet test authority", 1);
  // 1 marks an authority, which may sign others; -1 sets no limit on the length of the chain below
  // it.
  check(gnutls_x509_crt_set_basic_constraints(keys_->certificate, 1, -1), "constraints");
  check(gnutls_x509_crt_set_key_usage(keys_->certificate, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN), "usage");
  unsigned char id[64];
  size_t idSize = sizeof id;
  // idSize goes in as the buffer's capacity and comes out as the id's length.
  check(gnutls_x509_crt_get_key_id(keys_->certificate, 0, id, &idSize), "key id");
  check(gnutls_x509_crt_set_subject_key_id(keys_->certificate, id, idSize), "subject key id");
  // The certificate is its own issuer here, which makes it self-signed.
  check(gnutls_x509_crt_sign2(keys_->certificate, keys_->certificate, keys_->key, GNUTLS_DIG_SHA256, 0), "signing");
  certificatePem_ = exportPem(keys_->certificate);
}

TestAuthority::~TestAuthority() {
  gnutls_x509_crt_deinit(keys_->certificate);
  gnutls_x509_privkey_deinit(keys_->key);
  delete keys_;
}

IssuedCertificate TestAuthority::issue(const std::string& host) const {
  gnutls_x509_privkey_t key = newKey();
  // Serials go on from 2, as the authority's own certificate has 1; nextSerial_ is mutable so that
  // a const authority can issue.
  gnutls_x509_crt_t certificate = newCertificate(key, host, nextSerial_++);
  check(gnutls_x509_crt_set_basic_constraints(certificate, 0, -1), "constraints");
  check(gnutls_x509_crt_set_key_usage(certificate, GNUTLS_KEY_DIGITAL_SIGNATURE), "usage");
  check(gnutls_x509_crt_set_key_purpose_oid(certificate, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
  // TLS clients match the host they asked for against this DNS name.
  check(gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_DNSNAME, host.data(),
                                             static_cast<unsigned>(host.size()), GNUTLS_FSAN_SET),
        "alternative name");
  unsigned char id[64];
  size_t idSize = sizeof id;
  check(gnutls_x509_crt_get_subject_key_id(keys_->certificate, id, &idSize, nullptr), "authority key id");
  // The same bytes as the authority's subject key id, by which a verifier can find the issuer.
  check(gnutls_x509_crt_set_authority_key_id(certificate, id, idSize), "authority key id");
  check(gnutls_x509_crt_sign2(certificate, keys_->certificate, keys_->key, GNUTLS_DIG_SHA256, 0), "signing");
  IssuedCertificate issued{exportPem(certificate), exportPem(key)};
  gnutls_x509_crt_deinit(certificate);
  gnutls_x509_privkey_deinit(key);
  return issued;
}

}  // namespace audioengine::net::testing
