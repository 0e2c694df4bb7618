// The servers' TLS settings in one place: pendrix-api and pendrix-relay load their certificate
// the same way and speak the same versions.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace pendrix::tls {

struct ContextDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using ServerContext = std::unique_ptr<SSL_CTX, ContextDeleter>;

// A server context for TLS 1.2 and later with the PEM certificate chain and its private key,
// checked to belong together; null (and `error`) when a file cannot be used. In TLS 1.2 only
// ECDHE key exchange with AES-GCM or ChaCha20-Poly1305 is offered.
ServerContext MakeServerContext(const std::string& certFile, const std::string& keyFile,
                                std::string* error);

// The first reason OpenSSL queued on this thread; the queue is emptied.
std::string TakeErrors();

}  // namespace pendrix::tls
