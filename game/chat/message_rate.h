// How many messages each sender may still send now: a token bucket per actor.
#pragma once

#include <map>

namespace pendrix {

class MessageRate {
  public:
    MessageRate(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}
    // Takes one message of `actor` at `now` (seconds); false past the rate.
    bool Take(int actor, double now);
    void Forget(int actor) { buckets_.erase(actor); }
    void Clear() { buckets_.clear(); }

  private:
    struct Bucket {
        double tokens;
        double at;
    };
    double burst_, perSecond_;
    std::map<int, Bucket> buckets_;
};

}  // namespace pendrix
