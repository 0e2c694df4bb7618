// HttpClient over libcurl's easy interface.
//
// Threads: one client is used by one thread at a time; its easy handle keeps the connection
// alive between calls, so a client that makes several calls in a row pays for one connect.
// curl_global_init runs once per process, before the first handle.

#include <curl/curl.h>

#include <mutex>

#include "platform/http.h"

namespace pendrix {
namespace {

// Safe to call before each handle is made: call_once runs the setup a single time, and a second
// thread arriving meanwhile waits until it is done.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects one reply for Write. The overflow flag tells a reply that grew too large from other
// causes of a write error.
struct Sink {
    std::string body;
    std::size_t limit;
    bool overflow = false;
};

// curl calls this once per piece of the reply, so the limit is tested against the sum so far. With
// a limit of 10 and 8 bytes held, a piece of 2 is kept (10), while a piece of 3 (11) is refused
// whole.
std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

// Peers are always verified (libcurl's default); a CA file adds to the system's store.
void Trust(CURL* h, const HttpLimits& limits) {
    // CURLOPT_CAINFO replaces the default bundle, so the system's certificate directory is named
    // as well to keep its authorities usable.
    if (limits.caFile.empty()) return;
    curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
}

// Holds one easy handle for its whole life. If that could not be created, the constructor stays
// silent and each Post returns a failure instead.
class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(const HttpLimits& limits) : limits_(limits) {
        GlobalInit();
        handle_ = curl_easy_init();
    }
    ~CurlHttpClient() override {
        if (handle_) curl_easy_cleanup(handle_);
    }

    HttpResult Post(const std::string& url, std::string_view contentType, std::string_view body,
                    const HttpHeaders& headers) override {
        if (!handle_) return HttpResult::Failure("HTTP client could not start");
        CURL* h = handle_;
        // Clears the options but keeps live connections. The handle still points at the previous
        // call's sink, error buffer and freed header list, so every option has to be set again
        // after this.
        curl_easy_reset(h);
        Sink sink{{}, limits_.maxReplyBytes};
        curl_slist* list = nullptr;
        std::string type = "Content-Type: " + std::string(contentType);
        // curl_slist_append copies the text, so the strings built here and in the loop need not
        // outlive their append.
        list = curl_slist_append(list, type.c_str());
        // No "Expect: 100-continue" round trip before the body.
        list = curl_slist_append(list, "Expect:");
        for (const auto& [name, value] : headers) {
            std::string line = name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        char errbuf[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl keeps only this pointer, so body must stay alive until the transfer ends. The size
        // is passed separately because a string_view need not end in a zero byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectMillis);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits_.totalMillis);
        // Keeps curl from using signals for its timeouts, which would affect the whole process
        // when several threads run.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        // Refuses a reply whose announced length is too large before its body is read; Write
        // covers a reply that announces none.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits_.maxReplyBytes));
        Trust(h, limits_);
        CURLcode rc = curl_easy_perform(h);
        // The list has to last through curl_easy_perform, which reads it, and is freed before the
        // first return so that no path leaks it.
        curl_slist_free_all(list);

        // Tested before the general error, since a stop by Write arrives as a plain write error
        // that would not mention the size.
        if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
            return HttpResult::Failure("reply larger than " +
                                       std::to_string(limits_.maxReplyBytes) + " bytes from " +
                                       url);
        }
        if (rc != CURLE_OK) {
            std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            if (rc == CURLE_PEER_FAILED_VERIFICATION) why = "certificate not trusted: " + why;
            return HttpResult::Failure(why + " (" + url + ")");
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // Redirects are not followed, so a 302 comes back as a reply with its status. From 400 up
        // the body is dropped and only the status is reported.
        if (status >= 400) {
            return HttpResult::Failure("HTTP " + std::to_string(status) + " from " + url);
        }
        return HttpResult::Reply(static_cast<int>(status), std::move(sink.body));
    }

  private:
    HttpLimits limits_;
    CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const HttpLimits& limits) {
    return std::make_unique<CurlHttpClient>(limits);
}

// Makes a handle for this one call, so nothing is kept alive between calls. No limit on the
// announced length is set, which leaves the size cap to Write.
HttpResult HttpGet(const std::string& url, const HttpLimits& limits) {
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h) return HttpResult::Failure("HTTP client could not start");
    Sink sink{{}, limits.maxReplyBytes};
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMillis);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalMillis);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    Trust(h, limits);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The status must be read before this, as the handle is gone afterwards. The sink and error
    // buffer are locals and remain usable below.
    curl_easy_cleanup(h);
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED)
        return HttpResult::Failure("reply larger than " + std::to_string(limits.maxReplyBytes) +
                                   " bytes from " + url);
    if (rc != CURLE_OK)
        return HttpResult::Failure(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)) + " (" +
                                   url + ")");
    if (status >= 400)
        return HttpResult::Failure("HTTP " + std::to_string(status) + " from " + url);
    return HttpResult::Reply(static_cast<int>(status), std::move(sink.body));
}

}  // namespace pendrix
