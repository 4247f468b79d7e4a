#pragma once
// Certificates made at run time for the platform stand-in: a throw-away test
// CA and a server certificate it signs. Nothing is ever committed or reused.
#include <string>
#include <vector>

namespace norva::sandbox {

struct TestCertificates {
  std::string caPem;         // the CA's certificate: what a client trusts
  std::string serverPem;     // the server's certificate, signed by the CA
  std::string serverKeyPem;  // the server's private key
};

// A new CA and a server certificate for `names` (each an IPv4 address or a DNS
// name, written into subjectAltName), valid from one hour ago for two days.
// Raises std::runtime_error when OpenSSL fails.
TestCertificates makeTestCertificates(const std::vector<std::string>& names);

}  // namespace norva::sandbox
