// The system's TLS, certificate and cipher functions on Windows, looked up on first use instead of
// imported: an import loads their DLLs (and under Wine the GnuTLS behind them) into every process
// that plays anything, for the few that open an https station or an encrypted HLS segment.
#pragma once

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <wincrypt.h>
#include <bcrypt.h>

namespace audioengine::net {

// Schannel (secur32.dll's security function table) and the chain checks of crypt32.dll.
struct SchannelFunctions {
  const SecurityFunctionTableW* security = nullptr;
  decltype(&CertGetCertificateChain) getCertificateChain = nullptr;
  decltype(&CertVerifyCertificateChainPolicy) verifyCertificateChainPolicy = nullptr;
  decltype(&CertFreeCertificateChain) freeCertificateChain = nullptr;
  decltype(&CertFreeCertificateContext) freeCertificateContext = nullptr;
};

// AES through bcrypt.dll.
struct BcryptFunctions {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
  decltype(&BCryptSetProperty) setProperty = nullptr;
  decltype(&BCryptGetProperty) getProperty = nullptr;
  decltype(&BCryptGenerateSymmetricKey) generateSymmetricKey = nullptr;
  decltype(&BCryptDestroyKey) destroyKey = nullptr;
  decltype(&BCryptDecrypt) decrypt = nullptr;
};

// Loaded once, from the system folder, by whichever thread asks first; the DLLs then stay for the
// process's life. Null when a DLL or one of its functions is missing.
const SchannelFunctions* schannelFunctions();
const BcryptFunctions* bcryptFunctions();

}  // namespace audioengine::net
