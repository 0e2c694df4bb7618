// The real clock: monotonic seconds since the clock was made.
#include <chrono>

#include "platform/engine.h"

namespace pendrix {

static double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RealClock::RealClock() : origin_(MonotonicSeconds()) {}

double RealClock::Now() const {
    return MonotonicSeconds() - origin_;
}

}  // namespace pendrix
