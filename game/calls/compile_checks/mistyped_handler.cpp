// Must not compile: RPCAnimateScore carries two int32_t, this handler takes a float.
#include "calls/remote_calls.h"

namespace pendrix {

struct WrongTypes {
    void On(calls::RPCAnimateScore, const RpcCall&, int32_t, float) {}
    void On(calls::RPCChat, const RpcCall&, std::string) {}
};

void BindWithWrongTypes(NetworkView& view, WrongTypes* handler) {
    calls::Bind<calls::Receiver::Player>(view, handler);
}

}  // namespace pendrix
