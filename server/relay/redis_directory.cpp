/*
 * Keeps a cluster-wide record of rooms in Redis, so that a room name belongs to one node at a time
 * and joins can be sent to the node holding it. Submit queues requests under a mutex; one thread
 * in Run owns the connection, sends the queue in batches through Serve and pushes answers to the
 * shard that asked. Between batches that thread renews the node's lease, sweeps rooms of nodes
 * without one and refreshes its copy of the other nodes' rooms. When one of these steps fails,
 * Lose drops the connection and Run connects and registers again.
 */
#include "server/relay/redis_directory.h"

#include "text/utf8.h"

#include <hiredis/hiredis.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "protocol/limits.h"
#include "protocol/values.h"
#include "server/relay/relay_core.h"

namespace pendrix::relay {

namespace {

constexpr const char* kPrefix = "pendrix:";
constexpr size_t kBatch = 256;          // requests sent together
// Compared with the whole queue, asks included; the asks themselves are bounded separately by
// kMaxAsks.
constexpr size_t kMaxQueued = 1 << 16;  // updates and releases waiting at most
constexpr int kPickScan = 200;          // joinable rooms a random pick looks at

// Keys come from ARGV[1] (the prefix) and the names the scripts are given.
const std::map<std::string, std::string>& Scripts() {
    // Redis runs a script atomically, so no other node can write between a check of a room's owner
    // and the change that follows. A claim is refused only while the owner's node: key, its lease,
    // still exists; otherwise the room is taken over with a fresh seq. That seq is the score in
    // joinable, which is why a range from 0 yields the oldest rooms first. Claim, update, release
    // and reset raise ver: for the node, and list compares that number to decide whether rooms
    // must be sent again.
    static const std::map<std::string, std::string> scripts = {
        {"claim", R"(
local p, node, name = ARGV[1], ARGV[2], ARGV[3]
local rk = p .. 'room:' .. name
local owner = redis.call('HGET', rk, 'node')
if owner and owner ~= node and redis.call('EXISTS', p .. 'node:' .. owner) == 1 then
  return owner
end
if owner and owner ~= node then redis.call('SREM', p .. 'rooms:' .. owner, name) end
local seq = redis.call('INCR', p .. 'seq')
redis.call('DEL', rk, p .. 'resv:' .. name)
redis.call('HSET', rk, 'node', node, 'players', ARGV[4], 'max', ARGV[5], 'open', ARGV[6],
           'visible', ARGV[7], 'props', ARGV[8], 'seq', seq)
redis.call('SADD', p .. 'rooms:' .. node, name)
if ARGV[6] == '1' and ARGV[7] == '1' and tonumber(ARGV[4]) < tonumber(ARGV[5]) then
  redis.call('ZADD', p .. 'joinable', seq, name)
else
  redis.call('ZREM', p .. 'joinable', name)
end
redis.call('INCR', p .. 'ver:' .. node)
return 'OK'
)"},
        {"update", R"(
local p, node, name = ARGV[1], ARGV[2], ARGV[3]
local rk = p .. 'room:' .. name
if redis.call('HGET', rk, 'node') ~= node then return 0 end
redis.call('HSET', rk, 'players', ARGV[4], 'max', ARGV[5], 'open', ARGV[6], 'visible', ARGV[7],
           'props', ARGV[8])
if ARGV[6] == '1' and ARGV[7] == '1' and tonumber(ARGV[4]) < tonumber(ARGV[5]) then
  redis.call('ZADD', p .. 'joinable', redis.call('HGET', rk, 'seq'), name)
else
  redis.call('ZREM', p .. 'joinable', name)
end
for i = 9, #ARGV do redis.call('ZREM', p .. 'resv:' .. name, ARGV[i]) end
redis.call('INCR', p .. 'ver:' .. node)
return 1
)"},
        {"release", R"(
local p, node, name = ARGV[1], ARGV[2], ARGV[3]
local rk = p .. 'room:' .. name
if redis.call('HGET', rk, 'node') == node then
  redis.call('DEL', rk, p .. 'resv:' .. name)
  redis.call('ZREM', p .. 'joinable', name)
end
redis.call('SREM', p .. 'rooms:' .. node, name)
redis.call('INCR', p .. 'ver:' .. node)
return 1
)"},
        {"lookup", R"(
local p, name = ARGV[1], ARGV[2]
local node = redis.call('HGET', p .. 'room:' .. name, 'node')
if not node then return false end
local addr = redis.call('GET', p .. 'node:' .. node)
if not addr then return false end
return {node, addr}
)"},
        // The oldest room with a seat that neither a player nor a live reservation holds.
        {"pick", R"(
local p, id, ttl = ARGV[1], ARGV[2], tonumber(ARGV[3])
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
for _, name in ipairs(redis.call('ZRANGE', p .. 'joinable', 0, tonumber(ARGV[4]) - 1)) do
  local h = redis.call('HMGET', p .. 'room:' .. name, 'node', 'players', 'max')
  if not h[1] then
    redis.call('ZREM', p .. 'joinable', name)
  else
    local addr = redis.call('GET', p .. 'node:' .. h[1])
    if addr then
      local rv = p .. 'resv:' .. name
      redis.call('ZREMRANGEBYSCORE', rv, '-inf', now)
      if tonumber(h[2]) + redis.call('ZCARD', rv) < tonumber(h[3]) then
        redis.call('ZADD', rv, now + ttl, id)
        redis.call('PEXPIRE', rv, ttl * 2)
        return {name, h[1], addr}
      end
    end
  end
end
return false
)"},
        // A node starting or coming back: what Redis still holds of it goes; it claims its
        // rooms again right after.
        {"reset", R"(
local p, node = ARGV[1], ARGV[2]
local names = redis.call('SMEMBERS', p .. 'rooms:' .. node)
for _, name in ipairs(names) do
  local rk = p .. 'room:' .. name
  if redis.call('HGET', rk, 'node') == node then
    redis.call('DEL', rk, p .. 'resv:' .. name)
    redis.call('ZREM', p .. 'joinable', name)
  end
end
redis.call('DEL', p .. 'rooms:' .. node)
redis.call('INCR', p .. 'ver:' .. node)
return #names
)"},
        {"sweep", R"(
local p = ARGV[1]
local gone = 0
for _, node in ipairs(redis.call('SMEMBERS', p .. 'nodes')) do
  if redis.call('EXISTS', p .. 'node:' .. node) == 0 then
    for _, name in ipairs(redis.call('SMEMBERS', p .. 'rooms:' .. node)) do
      local rk = p .. 'room:' .. name
      if redis.call('HGET', rk, 'node') == node then
        redis.call('DEL', rk, p .. 'resv:' .. name)
        redis.call('ZREM', p .. 'joinable', name)
        gone = gone + 1
      end
    end
    redis.call('DEL', p .. 'rooms:' .. node, p .. 'ver:' .. node)
    redis.call('SREM', p .. 'nodes', node)
  end
end
return gone
)"},
        // The live nodes other than ARGV[2], each as {node, version} when the caller has that
        // version already (ARGV[4..]: node, version pairs), else {node, version, rooms}.
        {"list", R"(
local p, self, max = ARGV[1], ARGV[2], tonumber(ARGV[3])
local known = {}
for i = 4, #ARGV, 2 do known[ARGV[i]] = ARGV[i + 1] end
local out = {}
for _, node in ipairs(redis.call('SMEMBERS', p .. 'nodes')) do
  if node ~= self and redis.call('EXISTS', p .. 'node:' .. node) == 1 then
    local ver = redis.call('GET', p .. 'ver:' .. node) or '0'
    if known[node] == ver then
      table.insert(out, {node, ver})
    else
      local rooms = {}
      for i, name in ipairs(redis.call('SMEMBERS', p .. 'rooms:' .. node)) do
        if i > max then break end
        local h = redis.call('HMGET', p .. 'room:' .. name, 'node', 'players', 'max', 'open',
                             'visible', 'props')
        if h[1] == node then
          table.insert(rooms, {name, h[2], h[3], h[4], h[5], h[6]})
        end
      end
      table.insert(out, {node, ver, rooms})
    end
  end
end
return out
)"},
    };
    return scripts;
}

// Seconds on the steady clock, so changes to the wall clock do not move the deadlines in Run. The
// value is only meaningful next to another from the same process; reservation expiry uses Redis's
// own TIME instead.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string RandomId() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(t);
            t = t * 6364136223846793005LL + 1442695040888963407LL;
        }
    }
    // Two digits for each byte, high half first: 0xA7 becomes "a7", and the 12 bytes make 24
    // characters.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts the text only if all of it is one number that fits an int: "12" passes, while "", "12x"
// and "99999999999" fail. On "12x" out has already become 12, so a caller must not use it after a
// false return.
bool ParseInt(std::string_view text, int& out) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

// A reply copied out of hiredis, so that it outlives the reader.
struct RedisDirectory::Reply {
    int type = REDIS_REPLY_NIL;
    long long integer = 0;
    std::string str;
    std::vector<Reply> elements;

    // Recurses through nested arrays, such as the node, version and rooms entries of the list
    // script, so the whole tree is owned by the copy and the caller may free the hiredis reply
    // straight away.
    static Reply Of(const redisReply* r) {
        Reply out;
        out.type = r->type;
        out.integer = r->integer;
        // Only replies that carry text have str set. The explicit length keeps zero bytes, which
        // lobby properties may contain.
        if (r->str) out.str.assign(r->str, r->len);
        for (size_t i = 0; i < r->elements; ++i)
            out.elements.push_back(Of(r->element[i]));
        return out;
    }
    bool error() const { return type == REDIS_REPLY_ERROR; }
    bool nil() const { return type == REDIS_REPLY_NIL; }
    // Redis answers some commands with a status and others with a string; callers only need the
    // characters, so both count as text. Errors also fill str but are not text.
    bool text() const { return type == REDIS_REPLY_STRING || type == REDIS_REPLY_STATUS; }
};

// Nothing is contacted here; Start does that through the thread. The directory is held by
// reference and has to outlive this object, whose thread pushes replies and listings into it.
RedisDirectory::RedisDirectory(Directory& directory, RedisDirectoryOptions options, LogFn log)
    : directory_(directory), options_(std::move(options)), log_(std::move(log)) {}

RedisDirectory::~RedisDirectory() {
    Stop();
}

void RedisDirectory::Start() {
    thread_ = std::thread([this] { Run(); });
}

// May be called again, as the destructor does: once the thread has been joined, a second call
// returns at the first check. The connection is freed only after the join, because Run still uses
// it for its farewell commands.
void RedisDirectory::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    // Notifying and joining happen outside the lock. Run takes the same mutex on its way out, so
    // joining while holding it would deadlock.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (ctx_) {
        redisFree(ctx_);
        ctx_ = nullptr;
    }
}

// Hands a request from a shard to the directory thread without waiting for Redis. Claim, Lookup
// and Pick are asks: each gets exactly one ClusterReply, later from the thread or at once from
// here when it cannot be queued. Update, Release and Unreserve never get a reply, whether they are
// sent or dropped.
void RedisDirectory::Submit(ClusterRequest request) {
    using Kind = ClusterRequest::Kind;
    bool ask =
        request.kind == Kind::Claim || request.kind == Kind::Lookup || request.kind == Kind::Pick;
    {
        std::lock_guard lock(mutex_);
        if (ask) {
            // up_ is tested under the same lock that MarkDownAndTakeWaiting holds when it clears
            // it, so an ask either enters the queue before it is emptied, and is answered there,
            // or is refused below.
            if (up_ && !stopping_ && asks_ < kMaxAsks) {
                ++asks_;
                queue_.push_back(std::move(request));
                wake_.notify_one();
                return;
            }
        } else if (up_ && !stopping_ && request.kind == Kind::Unreserve) {
            if (queue_.size() >= kMaxQueued) return;  // the seat's own expiry frees it then
            queue_.push_back(std::move(request));
            wake_.notify_one();
            return;
        } else if (up_ && !stopping_) {
            // Only the latest state of a room matters: updates of one room merge, and a release
            // makes its waiting update moot. Without Redis they are dropped: registering again
            // sends every room as it is then.
            const std::string& name = request.listing.name;
            auto it = pendingUpdates_.find(name);
            if (request.kind == Kind::Update && it != pendingUpdates_.end()) {
                it->second->listing = request.listing;
                for (auto& c : request.consumed)
                    it->second->consumed.push_back(std::move(c));
                return;
            }
            if (it != pendingUpdates_.end()) {
                queue_.erase(it->second);
                pendingUpdates_.erase(it);
            }
            if (queue_.size() >= kMaxQueued) return;
            queue_.push_back(std::move(request));
            if (queue_.back().kind == Kind::Update) pendingUpdates_[name] = std::prev(queue_.end());
            wake_.notify_one();
            return;
        } else {
            return;
        }
    }
    // Reached only by asks that were not queued, with the lock already released. The token lets
    // the shard match the answer to its request.
    directory_.PushReply(request.shard,
                         ClusterReply{request.token, ClusterReply::Result::Unavailable,
                                      request.listing.name, "", false, ""});
}

// Takes requests in the order they were queued and leaves what exceeds max for the next pass. The
// lock is held only for this, so shards can go on submitting while the batch travels to Redis.
std::vector<ClusterRequest> RedisDirectory::TakeBatch(size_t max) {
    std::vector<ClusterRequest> out;
    std::lock_guard lock(mutex_);
    while (!queue_.empty() && out.size() < max) {
        ClusterRequest& r = queue_.front();
        if (r.kind == ClusterRequest::Kind::Update) pendingUpdates_.erase(r.listing.name);
        // The count drops when an ask leaves the queue, not when it is answered, so kMaxAsks
        // limits those waiting and not those in the batch being served.
        if (r.kind == ClusterRequest::Kind::Claim || r.kind == ClusterRequest::Kind::Lookup ||
            r.kind == ClusterRequest::Kind::Pick)
            --asks_;
        out.push_back(std::move(r));
        queue_.pop_front();
    }
    return out;
}

// Answers each ask with Unavailable and lets the rest go without a word. The list is emptied
// afterwards so that no ask can be answered a second time.
void RedisDirectory::FailAsks(std::vector<ClusterRequest>& requests) {
    for (auto& r : requests)
        if (r.kind == ClusterRequest::Kind::Claim || r.kind == ClusterRequest::Kind::Lookup ||
            r.kind == ClusterRequest::Kind::Pick)
            directory_.PushReply(r.shard, ClusterReply{r.token, ClusterReply::Result::Unavailable,
                                                       r.listing.name, "", false, ""});
    requests.clear();
}

// Clears up_ and empties the queue in one hold of the lock. Done in two steps, a Submit in between
// could leave an ask in a queue already considered drained. The caller answers what is returned
// after the lock is gone.
std::vector<ClusterRequest> RedisDirectory::MarkDownAndTakeWaiting() {
    std::vector<ClusterRequest> waiting;
    std::lock_guard lock(mutex_);
    up_ = false;
    for (auto& r : queue_)
        waiting.push_back(std::move(r));
    queue_.clear();
    // The entries are positions inside queue_, so they cannot outlive its elements.
    pendingUpdates_.clear();
    asks_ = 0;
    return waiting;
}

// Brings the node to the state Run starts from: no connection, nothing queued and no remote rooms.
// It also runs after a failed Connect or Register, where it frees a connection that was opened but
// never became usable.
void RedisDirectory::Lose(const std::string& why) {
    std::vector<ClusterRequest> waiting = MarkDownAndTakeWaiting();
    directory_.SetAvailable(false);
    FailAsks(waiting);
    directory_.ClearRemote();
    // Has to go together with ClearRemote. If the versions stayed, the next list call would report
    // unchanged nodes without their rooms, and the emptied directory would not get them back.
    others_.clear();
    if (ctx_) {
        redisFree(ctx_);
        ctx_ = nullptr;
    }
    // Run comes here after each failed attempt, so the flag keeps an outage to one log line until
    // a registration succeeds and resets it.
    if (!reportedLost_) {
        reportedLost_ = true;
        if (log_) log_("Directory: lost (" + why + "); serving local rooms only");
    }
}

// Queues all commands, then reads one reply for each, so replies[i] answers commands[i]. True
// means the link worked, not that each command did: callers still have to look at error(). After
// false the connection must be dropped, as Lose does, because unread replies could otherwise be
// taken for those of later commands. An empty list succeeds with no replies.
bool RedisDirectory::Pipeline(const std::vector<std::vector<std::string>>& commands,
                              std::vector<Reply>& replies, std::string& why) {
    replies.clear();
    if (!ctx_) {
        why = "not connected";
        return false;
    }
    for (const auto& args : commands) {
        // The pointers only need to live until the append returns, since hiredis formats the
        // command into its own output buffer. Passing lengths lets arguments hold arbitrary bytes.
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        if (redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(),
                                   lengths.data()) != REDIS_OK) {
            why = ctx_->errstr[0] ? ctx_->errstr : "cannot send";
            return false;
        }
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        // The first call also sends what was appended. With the timeout set in Connect, a Redis
        // that stops answering ends up here as an error instead of blocking the thread for good.
        if (redisGetReply(ctx_, &raw) != REDIS_OK || !raw) {
            why = ctx_->errstr[0] ? std::string(ctx_->errstr) : "no reply";
            if (raw) freeReplyObject(raw);
            return false;
        }
        replies.push_back(Reply::Of(static_cast<redisReply*>(raw)));
        freeReplyObject(raw);
    }
    // A primary demoted under this connection answers every write so: the link is as good as
    // lost, and the next connection asks the sentinels again.
    for (const Reply& r : replies)
        if (r.error() && r.str.rfind("READONLY", 0) == 0) {
            why = "the directory's Redis became a replica";
            return false;
        }
    return true;
}

// Opens the connection, checks the role when sentinels named the server, and loads the scripts. On
// the later failures ctx_ is left set; Run passes each failure to Lose, which frees it.
bool RedisDirectory::Connect(std::string& why) {
    const RedisLocation& where = options_.location;
    RedisAddress server = where.server;
    if (where.sentinel() && !AskSentinels(where.sentinels, where.masterName,
                                          options_.timeoutSeconds, &sentinel_, server, why))
        return false;
    ctx_ = redisConnectWithTimeout(server.host.c_str(), server.port,
                                   RedisTimeout(options_.timeoutSeconds));
    // hiredis returns null when it cannot allocate a context and a context with err set when
    // connecting fails. The message is built before the free because errstr lives inside the
    // context.
    if (!ctx_ || ctx_->err) {
        why = "cannot connect to " + server.text() + (ctx_ ? ": " + std::string(ctx_->errstr) : "");
        if (ctx_) redisFree(ctx_);
        ctx_ = nullptr;
        return false;
    }
    redisSetTimeout(ctx_, RedisTimeout(options_.timeoutSeconds));
    redisEnableKeepAlive(ctx_);
    std::vector<std::vector<std::string>> load;
    std::vector<std::string> names;
    // Scripts are loaded on every connection, since the server may have restarted or be another
    // one, and EVALSHA fails for a script the server does not hold. names runs parallel to load,
    // so that reply i can be filed under its script.
    for (const auto& [name, body] : Scripts()) {
        load.push_back({"SCRIPT", "LOAD", body});
        names.push_back(name);
    }
    std::vector<Reply> replies;
    if (where.sentinel()) {
        // Right after a failover a sentinel may still name the old primary, come back as a
        // replica: writing there would fail, so the node waits for the sentinels to agree.
        if (!Pipeline({{"ROLE"}}, replies, why)) return false;
        const Reply& role = replies[0];
        if (role.type != REDIS_REPLY_ARRAY || role.elements.empty() ||
            role.elements[0].str != "master") {
            why = server.text() + ", named by the sentinels, is not a primary";
            return false;
        }
        // primary_ survives a lost connection, so reconnecting to the same server logs nothing and
        // a failover logs the new address.
        if (server.text() != primary_ && log_)
            log_("Directory: primary " + where.masterName + " at " + server.text());
        primary_ = server.text();
    }
    if (!Pipeline(load, replies, why)) return false;
    for (size_t i = 0; i < replies.size(); ++i) {
        if (!replies[i].text()) {
            why = "script " + names[i] + " refused: " + replies[i].str.substr(0, 200);
            return false;
        }
        // Redis answers SCRIPT LOAD with the digest that EVALSHA expects. All of them are stored
        // before Connect returns true, which the shas_.at calls elsewhere rely on.
        shas_[names[i]] = replies[i].str;
    }
    return true;
}

// Builds the argument order that claim and update share. The "0" says that no KEYS follow, so the
// prefix is ARGV[1], the node ARGV[2], the name ARGV[3], and players, max, open, visible and props
// are ARGV[4] to ARGV[8]. Changing the order here means changing both scripts. For update, Serve
// appends reservation ids from ARGV[9] on.
std::vector<std::string> RedisDirectory::RoomArgs(const char* script, const Listing& l) const {
    return {"EVALSHA",
            shas_.at(script),
            "0",
            kPrefix,
            options_.node,
            l.name,
            std::to_string(l.players),
            std::to_string(l.maxPlayers),
            l.open ? "1" : "0",
            l.visible ? "1" : "0",
            std::string(l.lobbyProperties.begin(), l.lobbyProperties.end())};
}

// Writes the node's address under its lease key with a new expiry, which is both the sign of life
// and what lookups return. SET with GET yields the previous value, so a nil reply shows that no
// lease was left. Register passes no expired pointer because it rewrites the rooms in any case.
bool RedisDirectory::Renew(std::string& why, bool* expired) {
    // Redis takes whole milliseconds: a lease of 2.5 seconds is sent as "2500".
    auto lease = std::to_string(static_cast<long long>(options_.leaseSeconds * 1000));
    std::vector<Reply> replies;
    // The node is added to nodes on each renewal, because a sweep by another node removes it from
    // that set once the lease has run out.
    if (!Pipeline({{"SET", std::string(kPrefix) + "node:" + options_.node, options_.address, "PX",
                    lease, "GET"},
                   {"SADD", std::string(kPrefix) + "nodes", options_.node}},
                  replies, why))
        return false;
    for (auto& r : replies)
        if (r.error()) {
            why = "lease refused: " + r.str.substr(0, 200);
            return false;
        }
    // No lease before this one: it ran out, and the other nodes may have swept this node's rooms.
    if (expired) *expired = replies[0].nil();
    return true;
}

// Rebuilds this node's part of the directory in a fixed order. The lease comes first, so that
// other nodes count this one as alive while it claims. Reset then removes what Redis still lists
// for it, including rooms that closed while the link was down, and only after that are the current
// local rooms claimed. On success rooms holds the number claimed, without the displaced ones.
bool RedisDirectory::Register(std::string& why, size_t& rooms) {
    if (!Renew(why)) return false;
    std::vector<Reply> replies;
    if (!Pipeline({{"EVALSHA", shas_.at("reset"), "0", kPrefix, options_.node}}, replies, why))
        return false;
    if (replies[0].error()) {
        why = "reset refused: " + replies[0].str.substr(0, 200);
        return false;
    }
    std::vector<Listing> local = directory_.LocalListings();
    std::vector<std::vector<std::string>> claims;
    for (const auto& l : local)
        claims.push_back(RoomArgs("claim", l));
    // With no local rooms this sends nothing and succeeds, and rooms stays 0.
    if (!Pipeline(claims, replies, why)) return false;
    rooms = 0;
    size_t displaced = 0;
    for (size_t i = 0; i < replies.size(); ++i) {
        if (replies[i].text() && replies[i].str == "OK") {
            ++rooms;
        } else {
            // Another node holds a room of this name (this node stood still past its lease, or
            // Redis forgot the first claim while both were cut off). One name, one room: this
            // one plays on for its players, unlisted, and joins by the name follow the cluster.
            directory_.Displace(local[i].name);
            ++displaced;
            if (log_)
                log_("Directory: room " + QuoteName(local[i].name) + " is held by node " +
                     QuoteName(replies[i].str.substr(0, 200)) +
                     " as well; it plays on here unlisted, and joins by its name go there");
        }
    }
    // The other node's room of that name may have been seen already, while this node's held
    // the name: the next refresh reads every node afresh.
    if (displaced > 0) others_.clear();
    return true;
}

// Sends a batch in one round trip and answers its asks. Each request adds exactly one command, so
// the same index links batch, reservations and replies; a new kind has to keep to that. A false
// return means the link is gone, while an error reply to a single command is logged and costs only
// that request.
bool RedisDirectory::Serve(std::vector<ClusterRequest>& batch, std::string& why) {
    using Kind = ClusterRequest::Kind;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> reservations(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        const ClusterRequest& r = batch[i];
        switch (r.kind) {
            case Kind::Claim:
                commands.push_back(RoomArgs("claim", r.listing));
                break;
            case Kind::Update: {
                auto args = RoomArgs("update", r.listing);
                // The update script removes these ids from the room's reservations in the same
                // step that writes the new player count, so a seat is not counted both as a player
                // and as reserved.
                for (const auto& c : r.consumed)
                    args.push_back(c);
                commands.push_back(std::move(args));
                break;
            }
            case Kind::Release:
                commands.push_back(
                    {"EVALSHA", shas_.at("release"), "0", kPrefix, options_.node, r.listing.name});
                break;
            case Kind::Lookup:
                commands.push_back({"EVALSHA", shas_.at("lookup"), "0", kPrefix, r.listing.name});
                break;
            case Kind::Unreserve:
                // Without an id a command is still sent, which keeps the replies in step with the
                // batch.
                commands.push_back({"ZREM", std::string(kPrefix) + "resv:" + r.listing.name,
                                    r.consumed.empty() ? "" : r.consumed[0]});
                break;
            case Kind::Pick:
                // The id marks the seat that the pick script holds for the joining player. In a
                // room for 4 with 2 players and 1 live reservation, 2 + 1 < 4 lets the pick
                // succeed; the next one finds 2 + 2 = 4 and moves on to another room.
                reservations[i] = RandomId();
                commands.push_back(
                    {"EVALSHA", shas_.at("pick"), "0", kPrefix, reservations[i],
                     std::to_string(static_cast<long long>(options_.reservationSeconds * 1000)),
                     std::to_string(kPickScan)});
                break;
        }
    }
    std::vector<Reply> replies;
    if (!Pipeline(commands, replies, why)) {
        // The batch has already left queue_, so Lose will not see it; its asks have to be answered
        // here.
        FailAsks(batch);
        return false;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        const ClusterRequest& r = batch[i];
        const Reply& rep = replies[i];
        if (r.kind == Kind::Update || r.kind == Kind::Release || r.kind == Kind::Unreserve) {
            if (rep.error() && log_) log_("Directory: " + rep.str.substr(0, 200));
            continue;
        }
        // Starts as Unavailable, so an error or malformed reply needs no assignment of its own to
        // be reported that way.
        ClusterReply out{r.token, ClusterReply::Result::Unavailable, r.listing.name, "", false, ""};
        if (rep.error()) {
            if (log_) log_("Directory: " + rep.str.substr(0, 200));
        } else if (r.kind == Kind::Claim) {
            // The claim script returns either "OK" or the name of the live node that owns the
            // room.
            out.result = rep.text() && rep.str == "OK" ? ClusterReply::Result::Ok
                                                       : ClusterReply::Result::Taken;
        } else if (rep.nil()) {
            // For a lookup, the room is unknown or its node has no lease; for a pick, none of the
            // rooms looked at had a free seat on a live node.
            out.result = ClusterReply::Result::NotFound;
        } else {
            // lookup: {node, address}; pick: {room, node, address}
            size_t want = r.kind == Kind::Lookup ? 2 : 3;
            bool ok = rep.type == REDIS_REPLY_ARRAY && rep.elements.size() == want;
            for (size_t k = 0; ok && k < want; ++k)
                ok = rep.elements[k].text();
            if (ok) {
                const std::string& room =
                    r.kind == Kind::Pick ? rep.elements[0].str : r.listing.name;
                const std::string& node = rep.elements[want - 2].str;
                const std::string& address = rep.elements[want - 1].str;
                // The address goes to a client as where to connect: a node's own --advertise.
                ok = !room.empty() && room.size() <= protocol::kMaxNameBytes &&
                     text::IsValidUtf8(room) && address.size() <= protocol::kMaxNodeAddressBytes &&
                     (address.rfind("ws://", 0) == 0 || address.rfind("wss://", 0) == 0);
                if (ok) {
                    out.result = ClusterReply::Result::Ok;
                    out.room = room;
                    out.address = address;
                    // Tells the shard that the room is on this very node. The reservation on the
                    // next line is empty for a lookup, which holds no seat.
                    out.here = node == options_.node;
                    out.reservation = reservations[i];
                }
            }
            if (!ok && log_) log_("Directory: malformed reply to a join; refused");
        }
        directory_.PushReply(r.shard, std::move(out));
    }
    return true;
}

// Removes the rooms of nodes whose lease key has expired. Every node may run it: the script takes
// a dead node out of nodes in the same step, so a second sweeper finds nothing left of it and logs
// nothing.
bool RedisDirectory::Sweep(std::string& why) {
    std::vector<Reply> replies;
    if (!Pipeline({{"EVALSHA", shas_.at("sweep"), "0", kPrefix}}, replies, why)) return false;
    if (replies[0].error()) {
        why = "sweep refused: " + replies[0].str.substr(0, 200);
        return false;
    }
    if (replies[0].integer > 0 && log_)
        log_("Directory: swept " + std::to_string(replies[0].integer) +
             " rooms of nodes whose lease ran out");
    return true;
}

// Updates the local copy of the other nodes' rooms by sending the versions already held. A node
// comes back with two elements if it is unchanged, with three if its rooms are included, and not
// at all if it is gone. The new map is built aside and replaces others_ at the end.
bool RedisDirectory::Refresh(std::string& why) {
    std::vector<std::string> args = {"EVALSHA",     shas_.at("list"),
                                     "0",           kPrefix,
                                     options_.node, std::to_string(options_.maxRooms)};
    for (const auto& [node, rooms] : others_) {
        args.push_back(node);
        args.push_back(rooms.version);
    }
    std::vector<Reply> replies;
    if (!Pipeline({args}, replies, why)) return false;
    const Reply& rep = replies[0];
    if (rep.type != REDIS_REPLY_ARRAY) {
        why = "room list refused: " + rep.str.substr(0, 200);
        return false;
    }
    std::map<std::string, NodeRooms> now;
    std::set<std::string> changed;
    for (const Reply& n : rep.elements) {
        if (n.type != REDIS_REPLY_ARRAY || n.elements.size() < 2 || !n.elements[0].text() ||
            !n.elements[1].text())
            continue;
        const std::string& node = n.elements[0].str;
        if (n.elements.size() == 2) {
            auto it = others_.find(node);
            // Moving empties the value but leaves the key in others_, and the search for departed
            // nodes below reads only keys.
            if (it != others_.end()) now[node] = std::move(it->second);
            continue;
        }
        changed.insert(node);
        NodeRooms& nr = now[node];
        nr.version = n.elements[1].str;
        // The entry has at least three elements here: fewer than two and exactly two were both
        // handled above.
        for (const Reply& room : n.elements[2].elements) {
            // What another node wrote is checked like a peer's frame: a bad entry is skipped.
            if (room.type != REDIS_REPLY_ARRAY || room.elements.size() != 6) continue;
            bool text = true;
            for (const auto& f : room.elements)
                text = text && f.text();
            if (!text) continue;
            Listing l;
            l.name = room.elements[0].str;
            int open = 0, visible = 0;
            if (l.name.empty() || l.name.size() > protocol::kMaxNameBytes ||
                !text::IsValidUtf8(l.name) || !ParseInt(room.elements[1].str, l.players) ||
                !ParseInt(room.elements[2].str, l.maxPlayers) ||
                !ParseInt(room.elements[3].str, open) || !ParseInt(room.elements[4].str, visible))
                continue;
            // A room may be empty of players but must have at least one seat, and neither number
            // may exceed the protocol's limit.
            if (l.players < 0 || l.players > protocol::kMaxPlayersPerRoom || l.maxPlayers < 1 ||
                l.maxPlayers > protocol::kMaxPlayersPerRoom)
                continue;
            const std::string& props = room.elements[5].str;
            if (props.size() > protocol::kMaxLobbyPropertiesBytes) continue;
            l.lobbyProperties.assign(props.begin(), props.end());
            if (!protocol::DecodeProperties(l.lobbyProperties)) continue;
            // Only 1 counts as true; a number such as 2 is not rejected but reads as false.
            l.open = open == 1;
            l.visible = visible == 1;
            nr.rooms.push_back(std::move(l));
        }
    }
    // Only what changed touches the directory that the shards share.
    for (const auto& [node, nr] : others_)
        if (!now.count(node)) directory_.DropRemote(node);
    // The new list stands for the node's whole set, so a node whose last room closed is passed on
    // with an empty one.
    for (const auto& node : changed)
        directory_.ApplyRemote(node, now[node].rooms);
    others_ = std::move(now);
    return true;
}

// The thread's loop: connect and register if there is no connection, serve a batch, do the upkeep
// that is due, then sleep until the next deadline or request. It is the only place that calls
// Lose, so a failing step just returns false with its reason in why.
void RedisDirectory::Run() {
    double backoff = 0.2;
    // A quarter of the lease leaves room for several attempts before it runs out. A lease of 2
    // seconds is renewed every 0.5, one of 10 every 1.0 because of the upper bound, and one of 0.2
    // every 0.1 because of the lower.
    double renewEvery = std::clamp(options_.leaseSeconds / 4, 0.1, 1.0);
    double nextRenew = 0, nextRefresh = 0, nextSweep = 0;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        std::string why;
        if (!ctx_) {
            size_t rooms = 0;
            if (Connect(why) && Register(why, rooms)) {
                {
                    std::lock_guard lock(mutex_);
                    up_ = true;
                }
                directory_.SetAvailable(true);
                backoff = 0.2;
                if (log_) {
                    if (!everRegistered_)
                        log_("Directory: node " + options_.node + " registered at " +
                             options_.address);
                    else
                        log_("Directory: back; re-registered " + std::to_string(rooms) + " rooms");
                }
                everRegistered_ = true;
                reportedLost_ = false;
                nextRenew = Now() + renewEvery;
                // Zero lies in the past for Now, so the first sweep and refresh happen in this
                // same pass.
                nextRefresh = nextSweep = 0;
            } else {
                Lose(why);
                std::unique_lock lock(mutex_);
                // Only stopping ends this wait early. The pauses run 0.2, 0.4, 0.8, 1.6 and then 2
                // seconds, or 0.2, 0.4 and then 0.5 with sentinels.
                wake_.wait_for(lock, std::chrono::duration<double>(backoff),
                               [&] { return stopping_; });
                // Sentinels are cheap to ask and a failover takes seconds: retry sooner.
                backoff = std::min(backoff * 2, options_.location.sentinel() ? 0.5 : 2.0);
                continue;
            }
        }
        std::vector<ClusterRequest> batch = TakeBatch(kBatch);
        // Requests go before upkeep, so a waiting join is not held up by a refresh. Each later
        // step runs only if the ones before it succeeded.
        bool ok = batch.empty() || Serve(batch, why);
        double now = Now();
        if (ok && now >= nextRenew) {
            bool expired = false;
            ok = Renew(why, &expired);
            nextRenew = now + renewEvery;
            // This node stood still longer than its lease (a stalled machine) while Redis stayed:
            // what it holds is written again, or its rooms would stay out of the directory.
            size_t rooms = 0;
            if (ok && expired && (ok = Register(why, rooms)) && log_)
                log_("Directory: the lease had run out; re-registered " + std::to_string(rooms) +
                     " rooms");
        }
        // Comes after the renewal: when both are due after a stall, this node has its lease back
        // before the sweep looks for nodes without one.
        if (ok && now >= nextSweep) {
            ok = Sweep(why);
            nextSweep = now + 1;
        }
        if (ok && now >= nextRefresh) {
            ok = Refresh(why);
            nextRefresh = now + options_.refreshSeconds;
        }
        if (!ok) {
            Lose(why);
            continue;
        }
        std::unique_lock lock(mutex_);
        // nextSweep is left out because renewEvery is at most a second, so the loop wakes about
        // that often anyway and sweeps then.
        double until = std::min(nextRenew, nextRefresh);
        // A queue that still holds requests beyond the batch limit makes the predicate true at
        // once, so the next batch follows without a pause. A deadline already passed gives a wait
        // of zero.
        wake_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, until - Now())),
                       [&] { return stopping_ || !queue_.empty(); });
    }
    // Stopping: this node's entries go at once rather than when the lease runs out.
    if (ctx_) {
        std::vector<Reply> replies;
        std::string why;
        // The outcome is ignored, since the node is leaving either way. If the commands do not
        // arrive, the lease runs out and another node's sweep removes the rooms.
        Pipeline({{"EVALSHA", shas_.at("reset"), "0", kPrefix, options_.node},
                  {"DEL", std::string(kPrefix) + "node:" + options_.node},
                  {"SREM", std::string(kPrefix) + "nodes", options_.node}},
                 replies, why);
    }
    // Asks still queued when the loop ended are answered here, so no shard is left waiting for a
    // reply; later ones are refused in Submit.
    std::vector<ClusterRequest> waiting = MarkDownAndTakeWaiting();
    FailAsks(waiting);
}

}  // namespace pendrix::relay
