// A certificate authority made for one test run, and the server certificates it issues: what an
// https station's test trusts instead of the machine's roots.
#pragma once

#include <string>

namespace audioengine::net::testing {

struct IssuedCertificate {
  std::string certificatePem;
  std::string keyPem;
};

class TestAuthority {
 public:
  // A fresh key and a self-signed authority certificate.
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certificatePem() const { return certificatePem_; }
  // A server certificate for host (a DNS name), valid from an hour ago for a day.
  IssuedCertificate issue(const std::string& host) const;

 private:
  struct Keys;
  Keys* keys_;
  std::string certificatePem_;
  mutable unsigned nextSerial_ = 2;
};

}  // namespace audioengine::net::testing
