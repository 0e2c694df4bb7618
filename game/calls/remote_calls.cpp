/*
 * Logs a dropped call's method, its sender's number and the reason.
 */
#include "calls/remote_calls.h"

namespace pendrix::calls {

void LogIgnored(const RpcCall& call, const char* why) {
    LogLine("Ignored " + call.method + " from " + std::to_string(call.senderActor) + ": " + why);
}

}  // namespace pendrix::calls
