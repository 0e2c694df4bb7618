// The HTTP client and the JSON reader as the game sees them.
//
// HttpClient: POST with a content type and a UTF-8 body, the whole reply as text, and exactly one
// kind of failure with a message (no reply, a broken connection, an HTTP error status, a reply
// too large, a time limit passed). A call blocks its thread until the reply is read. Each client
// object is used by one thread at a time; it keeps its connection open between calls.
//
// The JSON reader fills plain records from text: keys match field names without regard to letter
// case, keys the record lacks are ignored, a field whose key is absent (or null) is left as it
// was (empty text, 0). Numbers may also arrive as strings holding a decimal number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendrix {

// ---------------------------------------------------------------------------------------------
// HTTP.

// Either a reply body or one failure with its message.
class HttpResult {
  public:
    static HttpResult Reply(int status, std::string body) {
        HttpResult r;
        r.status_ = status;
        r.body_ = std::move(body);
        return r;
    }
    static HttpResult Failure(std::string message) {
        HttpResult r;
        r.error_ = std::move(message);
        return r;
    }
    bool ok() const { return error_.empty(); }
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    const std::string& error() const { return error_; }

  private:
    int status_ = 0;
    std::string body_;
    std::string error_;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
    // A service that stalls must not freeze the game for ever.
    long connectMillis = 5000;
    long totalMillis = 10000;
    std::size_t maxReplyBytes = 1 << 20;
    // https:// certificates are verified against the system's authorities and, when set, the
    // ones in this PEM file.
    std::string caFile;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // http:// and https:// only. A status of 400 or more is a failure ("HTTP 404 ...").
    virtual HttpResult Post(const std::string& url, std::string_view contentType,
                            std::string_view body, const HttpHeaders& headers = {}) = 0;
};

// The platform's client (libcurl).
std::unique_ptr<HttpClient> MakeHttpClient(const HttpLimits& limits = {});

// One GET of a link (http:// or https://) with a connection of its own, for pages the game only
// looks at; blocks its thread. Failures as for Post.
HttpResult HttpGet(const std::string& url, const HttpLimits& limits = {});

// ---------------------------------------------------------------------------------------------
// JSON reader.

// The fields of one record, bound to where the reader stores them. A record type T makes itself
// readable with a free function found by argument lookup:
//   void JsonRecord(JsonFields& f, retUser& r) { f.Text("UserName", r.UserName); ... }
class JsonFields {
  public:
    enum class Kind { Text, Int, Float };
    struct Binding {
        std::string_view key;
        Kind kind;
        void* target;
    };
    void Text(std::string_view key, std::string& out) {
        bindings_.push_back({key, Kind::Text, &out});
    }
    void Int(std::string_view key, std::int32_t& out) {
        bindings_.push_back({key, Kind::Int, &out});
    }
    void Float(std::string_view key, float& out) { bindings_.push_back({key, Kind::Float, &out}); }
    const std::vector<Binding>& bindings() const { return bindings_; }

  private:
    std::vector<Binding> bindings_;
};

namespace json_detail {
// One JSON object into the bound fields.
bool ReadObject(std::string_view text, JsonFields& fields, std::string* error);
// A JSON list of objects: for each element in order, bind() names the fields of a new record and
// done() receives it once read. Stops at the first element that cannot be read (the ones before
// it have been handed to done()).
bool ReadList(std::string_view text, const std::function<void(JsonFields&)>& bind,
              const std::function<void()>& done, std::string* error);
}  // namespace json_detail

// The record in `text`, or nullopt (and *error) when it is not a JSON object of fitting values.
template <class T>
std::optional<T> ReadJsonRecord(std::string_view text, std::string* error = nullptr) {
    T record{};
    JsonFields fields;
    JsonRecord(fields, record);
    if (!json_detail::ReadObject(text, fields, error)) return std::nullopt;
    return record;
}

// Each record of the JSON list in `text`, handed to `each` in list order as it is read. False
// (and *error) when the text is not such a list or an element cannot be read; the elements
// before it have been handed on.
template <class T>
bool ReadJsonRecords(std::string_view text, const std::function<void(T&&)>& each,
                     std::string* error = nullptr) {
    T record{};
    return json_detail::ReadList(
        text,
        [&](JsonFields& fields) {
            record = T{};
            JsonRecord(fields, record);
        },
        [&] { each(std::move(record)); }, error);
}

// The whole list, or nullopt (and *error).
template <class T>
std::optional<std::vector<T>> ReadJsonRecordList(std::string_view text,
                                                 std::string* error = nullptr) {
    std::vector<T> out;
    if (!ReadJsonRecords<T>(
            text, [&](T&& r) { out.push_back(std::move(r)); }, error)) {
        return std::nullopt;
    }
    return out;
}

// `text` as the content of a JSON string (quotation marks, reverse solidus and control
// characters escaped), without the surrounding quotation marks.
std::string JsonEscape(std::string_view text);

}  // namespace pendrix
