#pragma once
// A client that writes whatever bytes a test wants, as an attacker would, and reads replies
// off the socket one by one; in plain TCP or over TLS (the service's certificate is not
// checked: the test made it and speaks to loopback only).

#include <openssl/ssl.h>

#include <string>
#include <utility>
#include <vector>

namespace pendrix::api::testing {

struct RawReply {
    int status = 0;  // 0: the connection closed (or timed out) before a whole reply
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;
};

class RawClient {
  public:
    // `from`: the loopback address to speak from (any of 127.0.0.0/8 is this machine).
    // `tls`: speak TLS after the connect; connected() is false when the handshake fails.
    explicit RawClient(int port, const char* from = nullptr, bool tls = false,
                       int timeoutSeconds = 20);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // False once the service has closed the connection.
    bool Send(const std::string& bytes);
    RawReply Receive();
    // True when the service closes the connection (reading nothing more) before the
    // receive timeout.
    bool ClosedByService();

  private:
    bool More();

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    bool closed_ = false;
    std::string in_;
};

// A request as the game sends it, with its body.
std::string Request(const std::string& call, const std::string& body,
                    const std::string& extraHeaders = "");

}  // namespace pendrix::api::testing
