// What the real pendrix-api and pendrix-relay offer over TLS, asked as a client would ask with
// OpenSSL: TLS 1.3, and in TLS 1.2 only key exchanges with forward secrecy (ECDHE) and
// authenticated encryption (AES-GCM, ChaCha20-Poly1305); plain RSA key exchange and CBC with
// SHA-1 or SHA-2 are refused.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "api_program.h"
#include "relay_program.h"
#include "test_certificates.h"

namespace pendrix::e2e {
namespace {

// Whether a TLS handshake with the loopback port succeeds. `tls12Suites`: the client offers
// TLS 1.2 and only these suites; null: whatever the client offers by default.
bool Handshakes(int port, const char* tls12Suites) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (tls12Suites) {
            SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
            SSL_CTX_set_cipher_list(ctx, tls12Suites);
        }
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    ::close(fd);
    return ok;
}

TEST(TlsSuites, BothServersOfferForwardSecrecyAndAuthenticatedEncryptionOnly) {
    char tmpl[] = "/tmp/pendrix-suites-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    ASSERT_TRUE(MakeTestCertificates(dir)) << "openssl could not make the certificates";
    const std::vector<std::string> tls = {"--tls-cert", dir + "/server.pem", "--tls-key",
                                          dir + "/server.key"};
    ApiProgram api(tls);
    ASSERT_EQ(api.error(), "");
    RelayProgram relay;
    ASSERT_TRUE(relay.Start(0, tls)) << relay.error();

    const struct {
        const char* suites;
        bool offered;
    } cases[] = {
        {nullptr, true},  // TLS 1.3
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"AES128-GCM-SHA256:AES256-GCM-SHA384", false},  // RSA key exchange
        {"AES128-SHA:AES256-SHA:AES128-SHA256", false},
        {"ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA", false},  // CBC with SHA-1
        {"ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384", false},
        {"DHE-RSA-AES128-SHA:DHE-RSA-AES128-SHA256", false},
    };
    for (const auto& [name, port] :
         {std::pair{"pendrix-api", api.port()}, std::pair{"pendrix-relay", relay.port()}}) {
        for (const auto& c : cases) {
            EXPECT_EQ(Handshakes(port, c.suites), c.offered)
                << name << " " << (c.suites ? c.suites : "TLS 1.3");
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace pendrix::e2e
