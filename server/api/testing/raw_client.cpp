/*
 * Speaks HTTP at the level of raw bytes over one socket, optionally through OpenSSL. Send writes
 * the given bytes unchanged, while Receive and ClosedByService pull input through More, which
 * appends to the buffer in_ and records in closed_ whether the peer ended the connection. Bytes
 * beyond one reply stay in in_, so several replies on one connection can be read in turn.
 */
#include "testing/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace pendrix::api::testing {

// Header names are compared without regard to case, as HTTP requires. The first match wins, and a
// missing header looks the same as an empty one.
std::string RawReply::Header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return {};
}

RawClient::RawClient(int port, const char* from, bool tls, int timeoutSeconds) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        // The local port stays 0, so the system chooses one and only the source address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Set before connecting, so the timeouts also cover the TLS handshake, which reads and writes
    // through the same socket.
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!connected_ || !tls) return;
    // A TLS write to a connection the service closed must fail, not stop the test.
    std::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = ctx_ ? SSL_new(ctx_) : nullptr;
    // Each step runs only if the one before succeeded, so connected_ ends up true only after a
    // completed handshake.
    connected_ = ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
}

RawClient::~RawClient() {
    // SSL_free does not close a descriptor given through SSL_set_fd, so the socket is closed
    // separately at the end.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(fd_);
}

bool RawClient::Send(const std::string& bytes) {
    if (ssl_) {
        // SSL_write has no defined result for zero bytes, so an empty string is refused over TLS,
        // whereas plain TCP accepts it.
        return !bytes.empty() && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
                                     static_cast<int>(bytes.size());
    }
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// Reads up to the blank line, splits the head into fields, then reads as many body bytes as
// Content-Length names. The status is stored last, so a reply cut off midway keeps status 0 even
// though its headers may be filled.
RawReply RawClient::Receive() {
    RawReply r;
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
        if (!More()) return r;
    }
    std::string head = in_.substr(0, end);
    in_.erase(0, end + 4);
    std::size_t line = head.find("\r\n");
    std::string status = head.substr(0, line);
    // Nine characters of "HTTP/1.1 " plus three digits make 12, the least that substr(9, 3) below
    // needs.
    if (status.size() < 12 || status.rfind("HTTP/1.1 ", 0) != 0) return r;
    for (std::size_t at = line; at != std::string::npos && at < head.size();) {
        // `at` points to the line break before a field, so the field starts two characters later.
        // The last field has no break after it: next is npos, which takes the rest and ends the
        // loop.
        std::size_t next = head.find("\r\n", at + 2);
        std::string field = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
        std::size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::size_t v = field.find_first_not_of(' ', colon + 1);
            r.headers.emplace_back(field.substr(0, colon),
                                   v == std::string::npos ? "" : field.substr(v));
        }
        at = next;
    }
    // The leading zero turns a missing header into "0", and thus an empty body, without changing a
    // real value: "042" is still read as 42.
    std::size_t length = std::stoul("0" + r.Header("Content-Length"));
    while (in_.size() < length) {
        if (!More()) return r;
    }
    r.body = in_.substr(0, length);
    in_.erase(0, length);
    r.status = std::stoi(status.substr(9, 3));
    return r;
}

bool RawClient::ClosedByService() {
    // More returns false on a close and on a timeout alike; only closed_ tells them apart.
    while (More()) {
    }
    return closed_;
}

bool RawClient::More() {
    char buf[4096];
    if (ssl_) {
        int n = SSL_read(ssl_, buf, sizeof buf);
        if (n <= 0) {
            int e = SSL_get_error(ssl_, n);
            // A close_notify from the peer and a failed system call other than a timeout both
            // count as closed. A read that merely timed out leaves closed_ false.
            if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno != EAGAIN)) {
                closed_ = true;
            } else if (e == SSL_ERROR_SSL) {
                closed_ = true;
            }
            return false;
        }
        in_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) closed_ = true;
    if (n <= 0) return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Each line in extraHeaders must bring its own \r\n, because Content-Length follows directly after
// it.
std::string Request(const std::string& call, const std::string& body,
                    const std::string& extraHeaders) {
    return "POST /Pendrix/api/" + call +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace pendrix::api::testing
