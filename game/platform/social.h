// The social network as the game sees it: initialise, record an app activation, log in with read
// permissions, Graph requests, the invite and share dialogs, and a JSON parser for their replies.
//
// Behind it (platform/social) stand the network's documented web interfaces: login through the
// system browser with the flow for devices (the game shows a short code, the person confirms it on
// the network's page), Graph requests over HTTPS, and the web dialogs opened in the browser.
//
// Threading: every call here is made on the runtime's thread and returns at once; the network work
// runs on threads of the implementation, and every callback is delivered on the runtime's thread
// in the frame loop (FramePhase::BeforeUpdate). A callback never runs inside the call that started
// it. Callbacks that touch components should hold them through Ref<T>.
//
// Secrets: the access token lives in the profile folder in a file only its owner can read, is
// registered with the runtime's log (so no line ever shows it), and is sent only to the
// configured Graph host, over HTTPS (plain http only when that host is the loopback interface).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// A parsed JSON value: what Graph replies hold.
class SocialJson {
  public:
    enum class Kind { Null, Bool, Number, String, List, Object };

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isList() const { return kind_ == Kind::List; }
    bool isString() const { return kind_ == Kind::String; }
    const std::string& text() const { return text_; }
    double number() const { return number_; }
    bool boolean() const { return boolean_; }
    // The elements of a list, or the values of an object (in the order of keys()).
    const std::vector<SocialJson>& items() const { return items_; }
    const std::vector<std::string>& keys() const { return keys_; }
    // An object's member (the last one of that exact key), or nullptr.
    const SocialJson* Find(std::string_view key) const;
    // A string as it is, a number in decimal (ids arrive as either); nullopt for the rest.
    std::optional<std::string> AsText() const;

    static SocialJson MakeNull() { return SocialJson(); }

  private:
    friend struct SocialJsonBuilder;
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;
    std::vector<std::string> keys_;
    std::vector<SocialJson> items_;
};

// The whole text as one JSON value, or nullopt (and *error). Nesting deeper than 64 levels is
// refused.
std::optional<SocialJson> ParseSocialJson(std::string_view text, std::string* error = nullptr);

enum class HttpMethod { GET, POST };

// What a login, a Graph request or a dialog hands back.
struct SocialResult {
    // The reply text as received (empty when nothing was received).
    std::string RawResult;
    // Empty when the call succeeded; otherwise one line saying why.
    std::string Error;
    // The person did not finish the login.
    bool Cancelled = false;
    // The reply parsed, when it is a JSON object (an error reply too); Null otherwise.
    SocialJson ResultDictionary;
};
using SocialCallback = std::function<void(const SocialResult&)>;

class SocialSdk {
  public:
    virtual ~SocialSdk() = default;

    // The runtime's social client, made from its settings on first use. With an empty
    // "social-app-id" (or a Graph base it refuses) every operation ends at once: nothing is sent,
    // nobody is logged in, and callbacks get an Error.
    static SocialSdk& Of(Runtime& runtime);
    // Social login is switched on: "social-app-id" is set.
    static bool Configured(Runtime& runtime);

    // True once Init has been called in this run.
    virtual bool IsInitialized() const = 0;
    // Reads a token kept from an earlier run (when it is still valid), then calls onInitComplete.
    // onHideGame is for platforms that pause the game behind the network's screens; a desktop
    // never calls it.
    virtual void Init(std::function<void()> onInitComplete,
                      std::function<void(bool isGameShown)> onHideGame) = 0;
    // Records an app activation with the network's app events; no result.
    virtual void ActivateApp() = 0;
    // A valid token is held.
    virtual bool IsLoggedIn() const = 0;
    // Starts the browser login for these permissions; the callback comes when it ends, whether
    // it succeeded or not. Already logged in: the callback comes at once, without a browser.
    // A login asked for while one is waiting joins it.
    virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                          SocialCallback callback) = 0;
    // A Graph request: `query` is a path with an optional query string ("/me?fields=id"), sent
    // to the configured Graph base and version with the held token. formData goes in the body
    // of a POST, or is added to the query of a GET.
    virtual void GraphRequest(const std::string& query, HttpMethod method, SocialCallback callback,
                              const std::map<std::string, std::string>& formData = {}) = 0;
    // Opens the invite (app request) dialog in the browser. An empty list, an empty text or no
    // maximum leaves that parameter out. The browser does not report what the person did: a
    // callback, when given, only hears that the dialog was opened.
    virtual void AppRequest(const std::string& message, const std::vector<std::string>& to,
                            const std::vector<std::string>& filters,
                            const std::vector<std::string>& excludeIds,
                            std::optional<int> maxRecipients, const std::string& data,
                            const std::string& title, SocialCallback callback) = 0;
    // Opens the share dialog for a link in the browser. The web dialog takes only the link: the
    // title, description and picture that people see come from the link's own page, so these
    // three are not sent (see the README). A callback, as for AppRequest.
    virtual void ShareLink(const std::string& contentURL, const std::string& contentTitle,
                           const std::string& contentDescription, const std::string& photoURL,
                           SocialCallback callback) = 0;

    // Called on the runtime's thread when a login needs the person to confirm a code on the
    // network's page (which the client also opens in the browser); called with empty texts when
    // that login has ended. Whoever shows the code sets it.
    std::function<void(const std::string& userCode, const std::string& verificationUri)>
        onLoginCode;
};

}  // namespace pendrix
