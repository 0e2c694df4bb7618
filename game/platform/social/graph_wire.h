// The social client's wire: one blocking HTTPS exchange with the Graph host, form and URL
// encoding, and the check of a configured base URL.
//
// Threading: GraphExchange runs on the client's worker threads; it touches nothing shared but the
// stop flag it is given.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/social.h"

namespace pendrix::social {

// A base URL the client may talk to: "https://host[:port][/path]", or plain http when the host
// is the loopback interface (a local test stand-in).
struct CheckedBase {
    std::string url;  // without a trailing slash
    bool plainHttp = false;
};
std::optional<CheckedBase> CheckBase(std::string_view url, std::string* why);

// Percent-encoding of everything but the unreserved characters (RFC 3986).
std::string UrlEscape(std::string_view text);
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::string FormEncode(const FormFields& fields);

struct WireReply {
    // Empty when a reply arrived (whatever its status).
    std::string error;
    long status = 0;
    std::string body;
};

inline constexpr size_t kMaxReplyBytes = 1 << 20;

// GET `url` (form appended to its query) or POST it with form as the body. The bearer token,
// when not empty, goes in the Authorization header, never in the URL. No redirect is followed,
// so nothing leaves for another host. A set stop flag ends the exchange early.
WireReply GraphExchange(const CheckedBase& base, const std::string& url, HttpMethod method,
                        const std::string& form, const std::string& bearer,
                        const std::atomic<bool>& stop);

}  // namespace pendrix::social
