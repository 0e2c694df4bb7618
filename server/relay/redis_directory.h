// The cluster's room directory in Redis: the ClusterStore of a node of a cluster.
//
// What Redis holds (every key under "pendrix:"):
//   node:N     the advertised address of node N, with the node's lease as its expiry
//   nodes      the names of the nodes that registered (the sweep drops those whose lease ran out)
//   room:R     hash of room R: node, players, max, open, visible, props, seq
//   rooms:N    the names of N's rooms;  ver:N  grows with every change of them
//   joinable   this cluster's open, visible, not full rooms, by creation order (seq)
//   resv:R     seats of R held for random joiners on their way, scored by expiry (ms)
// Every change is one Lua script, so that a name is claimed by one node only and two random
// joiners never get one seat.
//
// Threading and lifetime: one thread of its own owns the one connection (hiredis, blocking,
// with timeouts). Submit only queues (bounded: what does not fit is answered as unavailable at
// once) and wakes it. Replies go back through the Directory, which wakes the shard that asked.
// While Redis is unreachable the thread retries with backoff; the node keeps its own rooms and
// registers all of them again when Redis is back. Behind Sentinels, every new connection asks
// them for the primary first and makes sure that it is one, so a failover looks like an outage
// of a moment: the promoted replica may lack the last writes, and registering again restores
// this node's part of them.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/relay/directory.h"
#include "server/relay/redis_sentinel.h"

struct redisContext;

namespace pendrix::relay {

struct RedisDirectoryOptions {
    RedisLocation location;
    std::string node;     // this node's name
    std::string address;  // ws://HOST:PORT clients reach it on
    double leaseSeconds = 5;
    double refreshSeconds = 0.5;  // how often the other nodes' rooms are read
    // A random joiner's seat is held this long: enough to follow a redirect, and short, as one
    // who never follows it holds the seat that long.
    double reservationSeconds = 5;
    double timeoutSeconds = 1;  // connecting and every reply
    size_t maxRooms = 10000;    // rooms read of one node
};

class RedisDirectory : public ClusterStore {
  public:
    using LogFn = std::function<void(std::string_view line)>;
    RedisDirectory(Directory& directory, RedisDirectoryOptions options, LogFn log);
    ~RedisDirectory() override;
    RedisDirectory(const RedisDirectory&) = delete;
    RedisDirectory& operator=(const RedisDirectory&) = delete;

    void Start();
    // Takes this node's rooms and lease out of Redis (when it is reachable) and ends the thread.
    void Stop();
    void Submit(ClusterRequest request) override;

    // Requests waiting at most (claims, lookups, random picks); more are refused at once.
    static constexpr size_t kMaxAsks = 4096;

  private:
    struct Reply;
    void Run();
    bool Connect(std::string& why);
    bool Register(std::string& why, size_t& rooms);
    bool Serve(std::vector<ClusterRequest>& batch, std::string& why);
    // `expired`: the lease had run out before this renewal.
    bool Renew(std::string& why, bool* expired = nullptr);
    bool Sweep(std::string& why);
    bool Refresh(std::string& why);
    // Nothing waiting can be answered without Redis: takes it all out for FailAsks.
    std::vector<ClusterRequest> MarkDownAndTakeWaiting();
    void Lose(const std::string& why);
    void FailAsks(std::vector<ClusterRequest>& requests);
    std::vector<ClusterRequest> TakeBatch(size_t max);
    // Sends the commands together and reads their replies in order; false on a broken link.
    bool Pipeline(const std::vector<std::vector<std::string>>& commands,
                  std::vector<Reply>& replies, std::string& why);
    std::vector<std::string> RoomArgs(const char* script, const Listing& l) const;

    Directory& directory_;
    RedisDirectoryOptions options_;
    LogFn log_;
    redisContext* ctx_ = nullptr;
    std::map<std::string, std::string> shas_;  // script name -> its SHA1 in this Redis
    size_t sentinel_ = 0;                      // the sentinel asked first
    std::string primary_;                      // HOST:PORT of the primary last connected to

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool up_ = false;  // the thread holds a registered connection
    std::list<ClusterRequest> queue_;
    std::unordered_map<std::string, std::list<ClusterRequest>::iterator> pendingUpdates_;
    size_t asks_ = 0;

    // The other nodes' rooms as last read, with the version they were read at.
    struct NodeRooms {
        std::string version;
        std::vector<Listing> rooms;
    };
    std::map<std::string, NodeRooms> others_;
    bool everRegistered_ = false;
    bool reportedLost_ = false;
    std::thread thread_;
};

}  // namespace pendrix::relay
