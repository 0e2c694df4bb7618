/*
 * Runs a RelayCore in process and carries its frames to clients through an inbox on each link. The
 * relay and its links share one Hub, which finds the link of an open session by raw pointer. A
 * frame given to Send goes straight into the core, and Distribute then moves what the core has
 * queued into the receivers' inboxes, where it waits for their Poll. A session can end from either
 * side; both ways detach the link before the core is told.
 */
#include "platform/relay/testing/memory_relay.h"

#include <deque>
#include <unordered_map>

#include "server/relay/relay_core.h"

namespace pendrix::relay {

class MemoryLink;

struct MemoryRelay::Hub {
    std::function<double()> clock;
    RelaySettings settings;
    std::unique_ptr<Directory> directory;
    std::unique_ptr<RelayCore> core;
    std::unordered_map<SessionId, MemoryLink*> links;
    std::vector<std::string> log;
    std::function<void(std::string_view)> sink;
    bool down = false;

    // Restart calls this again: directory and core are replaced, while clock, settings, log and
    // sink carry over.
    void Start() {
        directory = std::make_unique<Directory>(settings.Resolved().maxRooms, 1);
        core = std::make_unique<RelayCore>(settings, *directory, 0, [this](std::string_view l) {
            log.emplace_back(l);
            // The sink is looked up for each line, so SetLogSink takes effect on a core that is
            // already running.
            if (sink) sink(l);
        });
    }
    double Now() const { return clock(); }
    // Moves queued output to the links, then ends the sessions the core closed.
    void Distribute();
    void CutAll(const std::string& reason);
};

class MemoryLink : public RelayLink {
  public:
    explicit MemoryLink(std::shared_ptr<MemoryRelay::Hub> hub) : hub_(std::move(hub)) {}
    ~MemoryLink() override { Close(); }

    void Open(const std::string&) override {
        // A link holds one session at a time, so opening again ends the earlier one, even if the
        // new attempt is then refused.
        Close();
        if (hub_->down) {
            inbox_.push_back({Event::Kind::Closed, {}, "connection refused"});
            return;
        }
        id_ = hub_->core->Open(hub_->Now(), "memory");
        hub_->links[id_] = this;
        inbox_.push_back({Event::Kind::Opened, {}, {}});
    }
    void Send(std::vector<uint8_t> frame) override {
        if (id_ == 0) return;
        hub_->core->Receive(id_, frame, hub_->Now());
        hub_->Distribute();
    }
    void Close() override {
        if (id_ == 0) return;
        SessionId id = id_;
        // Detaching first keeps Distribute from finding this link, so a client that closes gets no
        // Closed event of its own. The id was copied because Detach zeroes it.
        Detach();
        hub_->core->Lost(id, "closed by the client", hub_->Now());
        hub_->Distribute();
    }
    void Poll(std::vector<Event>& out) override {
        hub_->Distribute();
        for (auto& e : inbox_)
            out.push_back(std::move(e));
        inbox_.clear();
    }

    void Deliver(Event e) { inbox_.push_back(std::move(e)); }
    // The relay's side is gone: the client hears of it at its next Poll.
    void Cut(std::string reason) {
        Detach();
        inbox_.push_back({Event::Kind::Closed, {}, std::move(reason)});
    }

  private:
    void Detach() {
        hub_->links.erase(id_);
        id_ = 0;
    }
    std::shared_ptr<MemoryRelay::Hub> hub_;
    SessionId id_ = 0;
    std::deque<Event> inbox_;
};

void MemoryRelay::Hub::Distribute() {
    for (SessionId id : core->TakeDirty()) {
        auto it = links.find(id);
        SendQueue* q = core->queue(id);
        if (it == links.end() || !q) continue;
        while (auto m = q->PopFrame()) {
            auto f = m->frame();
            it->second->Deliver({RelayLink::Event::Kind::Frame, {f.begin(), f.end()}, {}});
        }
    }
    // Closes come after frames, so a client reads what was queued for it before it sees Closed.
    for (auto& close : core->TakeCloses()) {
        auto it = links.find(close.id);
        if (it != links.end()) it->second->Cut(close.reason);
        core->Lost(close.id, "closed", Now());
    }
}

void MemoryRelay::Hub::CutAll(const std::string& reason) {
    // Iterates over a copy because Cut erases the link's entry from links.
    auto all = links;
    for (auto& [id, link] : all) {
        link->Cut(reason);
        core->Lost(id, reason, Now());
    }
}

MemoryRelay::MemoryRelay(std::function<double()> clock, RelaySettings settings)
    : hub_(std::make_shared<Hub>()) {
    hub_->clock = std::move(clock);
    hub_->settings = settings;
    hub_->Start();
}

MemoryRelay::~MemoryRelay() {
    // Links co-own the hub and may outlive this object; they find the Closed event at their next
    // Poll.
    hub_->CutAll("the relay stopped");
}

std::unique_ptr<RelayLink> MemoryRelay::NewLink() {
    return std::make_unique<MemoryLink>(hub_);
}

void MemoryRelay::Tick() {
    hub_->core->Tick(hub_->Now());
    hub_->Distribute();
}

void MemoryRelay::SetDown(bool down) {
    // Only the change to down cuts links. The core stays, unlike in Restart, and coming back up
    // reopens no link.
    if (down && !hub_->down) hub_->CutAll("connection lost: the relay is down");
    hub_->down = down;
}

void MemoryRelay::Restart() {
    hub_->CutAll("connection lost: the relay restarted");
    hub_->Start();
}

const std::vector<std::string>& MemoryRelay::log() const {
    return hub_->log;
}

void MemoryRelay::SetLogSink(std::function<void(std::string_view)> sink) {
    hub_->sink = std::move(sink);
}

size_t MemoryRelay::connections() const {
    return hub_->core->sessions();
}
size_t MemoryRelay::rooms() const {
    return hub_->core->rooms();
}

}  // namespace pendrix::relay
