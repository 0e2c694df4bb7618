// A stand-in of the social network's endpoints on loopback, for tests: login for devices, the
// Graph profile and friends, app activations, their error replies, and the browser's part of a
// login (a person confirming or declining the code). The shapes of requests and replies follow
// the network's public documentation of these endpoints.
//
// Threading: the server answers on its own threads; every method here may be called from the
// test's thread at any time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace pendrix::testing {

struct StandinFriend {
    std::string id;
    std::string name;
};

struct StandinRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw query string
    std::string authorization;
    std::string body;
};

class GraphStandin {
  public:
    static constexpr const char* kAppId = "1234567890";
    static constexpr const char* kClientToken = "c0ffee00c0ffee00c0ffee00c0ffee00";
    static constexpr const char* kVersion = "v22.0";

    GraphStandin();
    ~GraphStandin();
    GraphStandin(const GraphStandin&) = delete;
    GraphStandin& operator=(const GraphStandin&) = delete;

    // "http://127.0.0.1:PORT": the Graph base, the web base and the verification page's host.
    std::string base() const;
    // The settings that point a runtime at this stand-in.
    std::vector<std::string> Args() const;

    // The person's side of a login. Confirm issues a fresh token for the code; Decline makes the
    // code expire.
    void Confirm(const std::string& userCode);
    void Decline(const std::string& userCode);
    // The user code of the latest login started, or "".
    std::string LatestUserCode() const;
    // The token issued last, or "".
    std::string IssuedToken() const;
    // The person removed the app: the token is refused from now on.
    void RevokeTokens();

    // The person's profile and friends.
    void SetProfile(std::string id, std::string firstName, std::string lastName, std::string email);
    void SetFriends(std::vector<StandinFriend> friends);
    // Replies to this path (e.g. "/me/friends") are this status and body instead, until it is
    // replaced with status 0.
    void ReplaceReply(const std::string& path, int status, std::string body);
    // Replies to this path wait until Release().
    void Hold(const std::string& path);
    void Release();
    // Seconds between polls that the login start asks for.
    void SetPollInterval(int seconds);

    int activations() const;
    std::vector<StandinRequest> requests() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace pendrix::testing
