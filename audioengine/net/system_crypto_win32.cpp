/*
 * Finds the system's TLS, certificate and cipher functions at run time and hands them out as two
 * independent tables. Each table is filled on its first request and is all or nothing: a single
 * missing function makes the whole table unavailable. The outcome, success or failure, is then
 * kept for the life of the process, so callers need to check for null but never have to release
 * anything.
 */
#include "system_crypto_win32.h"

#include <optional>
#include <string>

namespace audioengine::net {
namespace {

// By full path, so that a DLL of the same name beside the program or in the current folder is
// never taken for the system's.
HMODULE loadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // On success the length excludes the terminator. When the buffer is too small the call returns
  // the size it needs, so a value of MAX_PATH or more means folder was not filled.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryW(path.c_str());
}

// Accepts a null library, so a failed load needs no check of its own and simply shows up as a
// failed lookup. Function is deduced from the destination pointer, which must therefore have the
// exact type of the named function.
template <typename Function>
bool lookUp(HMODULE library, const char* name, Function& function) {
  function = library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
  return function != nullptr;
}

// The table comes from the system and may be null or have empty entries, so the entries required
// here are tested before anyone calls through them.
bool hasStreamCalls(const SecurityFunctionTableW* table) {
  return table && table->AcquireCredentialsHandleW && table->FreeCredentialsHandle &&
         table->InitializeSecurityContextW && table->DeleteSecurityContext && table->QueryContextAttributesW &&
         table->FreeContextBuffer && table->EncryptMessage && table->DecryptMessage;
}

std::optional<SchannelFunctions> loadSchannel() {
  // decltype only names the type and does not refer to the function itself, so this creates no
  // import of secur32.dll.
  decltype(&InitSecurityInterfaceW) initSecurityInterface = nullptr;
  if (!lookUp(loadSystemLibrary(L"secur32.dll"), "InitSecurityInterfaceW", initSecurityInterface)) return std::nullopt;
  SchannelFunctions functions;
  // The table returned lives in the DLL, so the library must stay loaded as long as the pointer is
  // in use.
  functions.security = initSecurityInterface();
  const HMODULE crypt32 = loadSystemLibrary(L"crypt32.dll");
  const bool complete = hasStreamCalls(functions.security) &&
                        lookUp(crypt32, "CertGetCertificateChain", functions.getCertificateChain) &&
                        lookUp(crypt32, "CertVerifyCertificateChainPolicy", functions.verifyCertificateChainPolicy) &&
                        lookUp(crypt32, "CertFreeCertificateChain", functions.freeCertificateChain) &&
                        lookUp(crypt32, "CertFreeCertificateContext", functions.freeCertificateContext);
  // A partly filled structure is dropped here, so callers never see one with null members.
  return complete ? std::optional(functions) : std::nullopt;
}

std::optional<BcryptFunctions> loadBcrypt() {
  const HMODULE bcrypt = loadSystemLibrary(L"bcrypt.dll");
  BcryptFunctions functions;
  // The lookups stop at the first failure, leaving later members null; the result is then empty.
  const bool complete = lookUp(bcrypt, "BCryptOpenAlgorithmProvider", functions.openAlgorithmProvider) &&
                        lookUp(bcrypt, "BCryptCloseAlgorithmProvider", functions.closeAlgorithmProvider) &&
                        lookUp(bcrypt, "BCryptSetProperty", functions.setProperty) &&
                        lookUp(bcrypt, "BCryptGetProperty", functions.getProperty) &&
                        lookUp(bcrypt, "BCryptGenerateSymmetricKey", functions.generateSymmetricKey) &&
                        lookUp(bcrypt, "BCryptDestroyKey", functions.destroyKey) &&
                        lookUp(bcrypt, "BCryptDecrypt", functions.decrypt);
  return complete ? std::optional(functions) : std::nullopt;
}

}  // namespace

// A function-local static is initialised once; threads that ask meanwhile wait for it.
const SchannelFunctions* schannelFunctions() {
  // A failed load is remembered too: later calls return null without trying again. The pointer
  // handed out refers to this static, so it stays the same for every caller.
  static const std::optional<SchannelFunctions> functions = loadSchannel();
  return functions ? &*functions : nullptr;
}

const BcryptFunctions* bcryptFunctions() {
  // Separate from the Schannel table, so either can be present without the other.
  static const std::optional<BcryptFunctions> functions = loadBcrypt();
  return functions ? &*functions : nullptr;
}

}  // namespace audioengine::net
