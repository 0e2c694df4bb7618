/*
 * Refills a sender's bucket for the time passed, up to the burst, then takes one token; the stored
 * time never moves back.
 */
#include "chat/message_rate.h"

#include <algorithm>

namespace pendrix {

bool MessageRate::Take(int actor, double now) {
    auto [it, fresh] = buckets_.try_emplace(actor, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh && now > b.at) b.tokens = std::min(burst_, b.tokens + (now - b.at) * perSecond_);
    b.at = std::max(b.at, now);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

}  // namespace pendrix
