// Certificates for tests, made with openssl in a folder of the test's own: an authority
// (ca.pem, ca.key); server.pem/server.key of it for 127.0.0.1; of it with the same key,
// other.pem for another name and expired.pem for 127.0.0.1 but out of date; self.pem/self.key
// self-signed for 127.0.0.1.
#pragma once

#include <string>

namespace pendrix::e2e {

// False when openssl failed (its output is in DIR/openssl.log).
bool MakeTestCertificates(const std::string& dir);

}  // namespace pendrix::e2e
