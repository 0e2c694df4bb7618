// Must not compile: a receiver of the frames to the client that handles only Welcome and
// ignores nothing.
#include "protocol/dispatch.h"

namespace pendrix {

struct OnlyWelcome {
    using Ignored = protocol::FrameList<>;
    void On(const protocol::Welcome&) {}
};

void DispatchToOnlyWelcome(const protocol::AnyFrame& frame) {
    OnlyWelcome receiver;
    protocol::Dispatch<protocol::Direction::ToClient>(frame, receiver);
}

}  // namespace pendrix
