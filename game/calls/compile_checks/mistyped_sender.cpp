// Must not compile: RPCShowPreviousWord carries a word, not a number.
#include "calls/remote_calls.h"

namespace pendrix {

void SendNumber(NetworkView& view) {
    calls::Send<calls::RPCShowPreviousWord>(view, RpcTarget::All, 3);
}

}  // namespace pendrix
