#include "server/tls/tls_context.h"

#include <openssl/err.h>

#include <cstring>

namespace pendrix::tls {
namespace {

constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

std::string TakeErrors() {
    // The first reason is the cause ("No such file or directory"); those after it are the
    // layers it passed through ("system lib").
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        if (!out.empty()) continue;
        const char* reason =
            ERR_SYSTEM_ERROR(e) ? std::strerror(ERR_GET_REASON(e)) : ERR_reason_error_string(e);
        out = reason ? reason : "error " + std::to_string(ERR_GET_REASON(e));
    }
    return out.empty() ? "unknown error" : out;
}

ServerContext MakeServerContext(const std::string& certFile, const std::string& keyFile,
                                std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + TakeErrors();
        return ServerContext();
    };
    if (certFile.empty() || keyFile.empty()) {
        if (error) *error = "TLS needs both --tls-cert and --tls-key";
        return {};
    }
    ERR_clear_error();
    ServerContext ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) return fail("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Renegotiation asked by a client costs the server a handshake at the client's will;
    // compression leaks secrets through sizes.
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                       SSL_OP_CIPHER_SERVER_PREFERENCE);
    // TLS 1.2 with forward secrecy and authenticated encryption only: a recorded session cannot
    // be read later with the server's key, and no CBC padding oracle. TLS 1.3's suites all are.
    if (SSL_CTX_set_cipher_list(ctx.get(), kTls12Suites) != 1)
        return fail("cannot set the TLS 1.2 cipher suites");
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1)
        return fail("cannot use the certificate " + certFile);
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fail("cannot use the key " + keyFile);
    if (SSL_CTX_check_private_key(ctx.get()) != 1)
        return fail("the key " + keyFile + " does not belong to the certificate " + certFile);
    return ctx;
}

}  // namespace pendrix::tls
