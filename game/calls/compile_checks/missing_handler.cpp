// Must not compile: the handler of receiver Player lacks the On for RPCAnimateScore.
#include "calls/remote_calls.h"

namespace pendrix {

struct NoHandler {
    void On(calls::RPCChat, const RpcCall&, std::string) {}
};

void BindWithoutHandler(NetworkView& view, NoHandler* handler) {
    calls::Bind<calls::Receiver::Player>(view, handler);
}

}  // namespace pendrix
