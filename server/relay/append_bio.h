// An OpenSSL BIO that appends what TLS writes to a byte vector.
#pragma once

#include <openssl/bio.h>

#include <cstdint>
#include <vector>

namespace pendrix::relay {

// TLS writes its records straight into the connection's output buffer (set as the BIO's data):
// no second buffer per connection that keeps the size of the largest burst it ever sent.
// Null when OpenSSL has no memory for it.
BIO* NewAppendBio(std::vector<uint8_t>* out);

}  // namespace pendrix::relay
