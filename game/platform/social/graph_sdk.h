// SocialSdk over the network's documented web interfaces: login for devices, Graph requests and
// the web dialogs. See platform/social.h for what the game relies on.
//
// Threading and lifetime: each exchange (a login with its polling, a Graph request, an
// activation) runs on a thread of its own that shares only the mailbox with the rest: it posts
// continuations there, and the runtime's BeforeUpdate hook runs them on the runtime's thread,
// where all the client's state lives. Finished threads are joined there too. The destructor
// raises the stop flag (which ends transfers and waits at once) and joins every thread.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/social.h"
#include "platform/social/graph_wire.h"
#include "platform/social/token_store.h"

namespace pendrix::social {

struct GraphConfig {
    std::string appId;
    std::string clientToken;
    std::string graphBase;
    std::string version;
    std::string webBase;
    std::string redirect;
    // Empty: the token is kept in memory only.
    std::filesystem::path tokenFile;

    static GraphConfig FromSettings(Runtime& runtime);
};

// The invite and share dialogs as web addresses.
std::string AppRequestUrl(const GraphConfig& config, const CheckedBase& web,
                          const std::string& message, const std::vector<std::string>& to,
                          const std::vector<std::string>& filters,
                          const std::vector<std::string>& excludeIds,
                          std::optional<int> maxRecipients, const std::string& data,
                          const std::string& title);
std::string ShareUrl(const GraphConfig& config, const CheckedBase& web, const std::string& link);

class GraphSdk final : public SocialSdk {
  public:
    GraphSdk(Runtime& runtime, GraphConfig config);
    ~GraphSdk() override;

    bool IsInitialized() const override { return initialized_; }
    void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) override;
    void ActivateApp() override;
    bool IsLoggedIn() const override;
    void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                  SocialCallback callback) override;
    void GraphRequest(const std::string& query, HttpMethod method, SocialCallback callback,
                      const std::map<std::string, std::string>& formData) override;
    void AppRequest(const std::string& message, const std::vector<std::string>& to,
                    const std::vector<std::string>& filters,
                    const std::vector<std::string>& excludeIds, std::optional<int> maxRecipients,
                    const std::string& data, const std::string& title,
                    SocialCallback callback) override;
    void ShareLink(const std::string& contentURL, const std::string& contentTitle,
                   const std::string& contentDescription, const std::string& photoURL,
                   SocialCallback callback) override;

    bool enabled() const { return enabled_; }

  private:
    using Continuation = std::function<void()>;
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> stop{false};
        std::vector<Continuation> done;
        void Post(Continuation c);
        // False when the stop flag went up meanwhile.
        bool Sleep(double seconds);
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void Post(Continuation c) { mailbox_->Post(std::move(c)); }
    // Runs work on a thread of its own; the continuation it returns runs on the runtime's thread.
    void Spawn(std::function<Continuation(Mailbox&)> work);
    void Deliver();
    void Refuse(SocialCallback callback, std::string why);
    void Adopt(StoredToken token);
    void Forget(std::string_view why);
    void FinishLogin(SocialResult result, std::optional<StoredToken> token);
    std::string GraphUrl(std::string_view path) const;
    std::string AppToken() const { return config_.appId + "|" + config_.clientToken; }

    Runtime& runtime_;
    GraphConfig config_;
    bool enabled_ = false;
    std::string offReason_;
    std::string anonId_;
    CheckedBase graph_;
    CheckedBase web_;
    bool initialized_ = false;
    std::optional<StoredToken> token_;
    bool loginRunning_ = false;
    std::vector<SocialCallback> loginWaiters_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::vector<Worker> workers_;
    int hook_ = 0;
};

}  // namespace pendrix::social
