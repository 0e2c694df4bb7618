// Must compile: the same shapes as the failing checks beside it, written right, so that those
// fail for the reason they name and not for a broken include.
#include "calls/remote_calls.h"
#include "protocol/dispatch.h"

namespace pendrix {

struct Handler {
    void On(calls::RPCAnimateScore, const RpcCall&, int32_t, int32_t) {}
    void On(calls::RPCChat, const RpcCall&, std::string) {}
    void On(calls::RPCIsBot, const RpcCall&) {}
};

void BindAndSend(NetworkView& view, Handler* handler) {
    calls::Bind<calls::Receiver::Player>(view, handler);
    calls::Send<calls::RPCShowPreviousWord>(view, RpcTarget::All, "word");
    calls::Send<calls::RPCAnimateScore>(view, RpcTarget::All, 1, int32_t{2});
}

// A receiver of the relay's frames that names every kind as ignored.
struct IgnoresAll {
#define PENDRIX_RECORD(Name, FIELDS)
#define PENDRIX_FRAME(Name, code, dir, FIELDS) , protocol::Name
    using Ignored = protocol::FrameList<void
#include "protocol/frames.def"
                                        >;
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME
};

void DispatchToIgnoresAll(const protocol::AnyFrame& frame) {
    IgnoresAll receiver;
    protocol::Dispatch<protocol::Direction::ToClient>(frame, receiver);
}

}  // namespace pendrix
