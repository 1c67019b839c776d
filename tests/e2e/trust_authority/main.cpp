// zvonlet_trust_authority: makes a test's own certificate authority trusted in the Wine prefix it
// runs in, and untrusted again, through the local machine's Root store (the current user's asks for
// confirmation on Windows). The machine's own trust store is never touched.
//
//   zvonlet_trust_authority.exe add FILE       FILE: the authority's certificate, PEM or DER
//   zvonlet_trust_authority.exe remove FILE    also when it is not there
//   zvonlet_trust_authority.exe trusted FILE   exit code 0 when the Root store holds it, 1 when not
//
// Exit code 2 on any failure, with the reason on stderr.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The store's registry home: Wine 8's CertDeleteCertificateFromStore reports success but leaves a
// certificate's key here, so removal deletes that key itself.
constexpr wchar_t kRootCertificatesKey[] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";

int fail(const char* what) {
  std::fprintf(stderr, "zvonlet_trust_authority: %s (error %lu)\n", what, GetLastError());
  return 2;
}

bool readFile(const char* path, std::vector<BYTE>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes.empty();
}

// The DER bytes of a PEM or DER certificate file.
bool certificateBytes(const char* path, std::vector<BYTE>& der) {
  std::vector<BYTE> file;
  if (!readFile(path, file)) return false;
  const std::string text(file.begin(), file.end());
  if (text.find("-----BEGIN") == std::string::npos) {
    der = std::move(file);
    return true;
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return false;
  }
  der.resize(size);
  return CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr);
}

HCERTSTORE openRoot() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

// The store's own copy of the certificate, or null.
PCCERT_CONTEXT findIn(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  return CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
}

std::wstring thumbprint(PCCERT_CONTEXT certificate) {
  BYTE hash[20];
  DWORD size = sizeof(hash);
  if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
  std::wstring hex;
  for (DWORD i = 0; i < size; ++i) {
    wchar_t digits[3];
    std::swprintf(digits, 3, L"%02X", hash[i]);
    hex += digits;
  }
  return hex;
}

int trust(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  if (!CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return fail("cannot add the certificate to the Root store");
  }
  return 0;
}

int untrust(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  if (PCCERT_CONTEXT stored = findIn(store, certificate)) {
    // Deleting frees the context it is given, even when it fails.
    if (!CertDeleteCertificateFromStore(stored)) return fail("cannot delete the certificate from the Root store");
  }
  const std::wstring hash = thumbprint(certificate);
  if (hash.empty()) return fail("cannot hash the certificate");
  const LSTATUS deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kRootCertificatesKey + hash).c_str());
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
    SetLastError(static_cast<DWORD>(deleted));
    return fail("cannot delete the certificate's registry key");
  }
  return 0;
}

int isTrusted(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  PCCERT_CONTEXT stored = findIn(store, certificate);
  if (!stored) return 1;
  CertFreeCertificateContext(stored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zvonlet_trust_authority add|remove|trusted CERTIFICATE_FILE\n");
    return 2;
  }
  const std::string command = argv[1];
  std::vector<BYTE> der;
  if (!certificateBytes(argv[2], der)) return fail("cannot read a certificate from the file");
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!certificate) return fail("not a certificate");
  HCERTSTORE store = openRoot();
  if (!store) {
    CertFreeCertificateContext(certificate);
    return fail("cannot open the local machine's Root store");
  }
  int result = 2;
  if (command == "add") {
    result = trust(store, certificate);
  } else if (command == "remove") {
    result = untrust(store, certificate);
  } else if (command == "trusted") {
    result = isTrusted(store, certificate);
  } else {
    std::fprintf(stderr, "zvonlet_trust_authority: unknown command %s\n", command.c_str());
  }
  CertCloseStore(store, 0);
  CertFreeCertificateContext(certificate);
  return result;
}
