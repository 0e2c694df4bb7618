// GraphExchange over libcurl's easy interface; one handle per exchange, since exchanges run on
// threads of their own and are few.
#include "platform/social/graph_wire.h"

#include <curl/curl.h>

#include <mutex>

namespace pendrix::social {

namespace {

// Exchanges start on several threads, and call_once makes the others wait until libcurl's global
// setup is complete.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// With '?', '#' and '%' left out, a base cannot bring its own query, fragment or escapes.
bool IsPathChar(char c) {
    return IsHostChar(c) || c == '/' || c == '_' || c == '~';
}

struct Sink {
    std::string body;
    bool overflow = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than offered aborts the
// transfer, and overflow records why. The size is checked before appending, so body never exceeds
// kMaxReplyBytes.
size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > kMaxReplyBytes) {
        sink->overflow = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// libcurl aborts the transfer on a nonzero return, which is how the stop flag ends an exchange
// under way.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

// Splits the address by hand and accepts only https, or http to this machine. The url it returns
// has no trailing slash, which the callers that append "/" rely on. why may be null.
std::optional<CheckedBase> CheckBase(std::string_view url, std::string* why) {
    auto fail = [&](std::string text) -> std::optional<CheckedBase> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    CheckedBase out;
    while (url.ends_with('/'))
        url.remove_suffix(1);
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
        out.plainHttp = true;
    } else {
        return fail("not an https:// address");
    }
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host holds colons itself, so the port is looked for after the bracket:
    // "[::1]:8080" splits into "[::1]" and ":8080".
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return fail("a bad host");
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (!port.empty()) {
        // The port still has its colon here, so 2 to 6 characters mean one to five digits.
        if (port.size() < 2 || port.size() > 6 || port[0] != ':') return fail("a bad port");
        for (char c : port.substr(1))
            if (c < '0' || c > '9') return fail("a bad port");
    }
    bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    // '[' and '@' are not host characters, so the only bracketed host that passes is "[::1]", and
    // user names are refused.
    if (!loopback) {
        if (host.empty() || host.size() > 253) return fail("a bad host");
        for (char c : host)
            if (!IsHostChar(c)) return fail("a bad host");
    }
    for (char c : path)
        if (!IsPathChar(c)) return fail("a bad path");
    if (path.find("..") != std::string_view::npos) return fail("a bad path");
    if (out.plainHttp && !loopback) return fail("plain http to a host other than this machine");
    out.url = std::string(url);
    return out;
}

// Works on unsigned bytes so that the shift gives an index from 0 to 15: a space (0x20) becomes
// %20, the byte 0xC3 becomes %C3.
std::string UrlEscape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Serves URL queries and POST bodies alike. {a, "1 2"} and {b, ""} give "a=1%202&b=".
std::string FormEncode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += UrlEscape(name);
        out += '=';
        out += UrlEscape(value);
    }
    return out;
}

// Blocks until the transfer ends, so it belongs on a worker thread. Either error is set, or status
// and body are; an HTTP status such as 404 is no error here and is judged by ResultOf.
WireReply GraphExchange(const CheckedBase& base, const std::string& url, HttpMethod method,
                        const std::string& form, const std::string& bearer,
                        const std::atomic<bool>& stop) {
    WireReply reply;
    // The added slash makes the host end where the base does; without it a base on host a.b would
    // also match a.bc.
    if (!url.starts_with(base.url + "/")) {
        reply.error = "refused to send to an address outside the Graph base";
        return reply;
    }
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h) {
        reply.error = "the HTTP client could not start";
        return reply;
    }
    std::string target = url;
    // A path may already have a query: "/me?x=1" with the form "y=2" becomes "/me?x=1&y=2".
    if (method == HttpMethod::GET && !form.empty())
        target += (target.find('?') == std::string::npos ? "?" : "&") + form;
    Sink sink;
    curl_slist* headers = nullptr;
    // An empty value removes the header libcurl might add itself, so a larger POST does not wait
    // for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept: application/json");
    std::string authorization;
    if (!bearer.empty()) {
        authorization = "Authorization: Bearer " + bearer;
        headers = curl_slist_append(headers, authorization.c_str());
    }
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, base.plainHttp ? "http" : "https");
    // Redirects are not followed, so the check of the base above holds for the whole exchange.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (method == HttpMethod::POST) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so form must stay unchanged until the transfer is
        // done.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Progress is called only when this is 0; without it the stop flag would go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 15000L);
    // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Refuses a reply whose announced length is too large; Write catches those that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    // Tested first, because a transfer cut short by Write otherwise shows up as a plain write
    // error.
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        reply.error = "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        reply.error = "stopped";
    } else if (rc != CURLE_OK) {
        reply.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    } else {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
        reply.body = std::move(sink.body);
    }
    curl_easy_cleanup(h);
    return reply;
}

}  // namespace pendrix::social
