// What multiplayer.h holds besides the service itself: the small value types, the view
// component and the lookup of the runtime's service, which the program's backend installs.
#include <charconv>
#include <cstdlib>

#include "platform/multiplayer.h"

namespace pendrix {

// Ties each view to the Network service the runtime holds, and reads loosely typed values out of
// RPC arguments and streams. A view registers in Awake, sends its calls through the service and
// unregisters in OnDestroy. Typed readers meet a missing or mistyped value with a default instead
// of an exception, and the RPC readers also record the failure on the call.
Network& Network::Of(Runtime& runtime) {
    if (auto* network = runtime.GetService<Network>()) return *network;
    // A program that plays online installs its backend before the first scene loads.
    runtime.log().Line("no multiplayer service installed on this runtime");
    std::abort();
}

std::string NetValueToString(const NetValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, int32_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, float>) {
                // Without a precision, to_chars writes the shortest text that reads back as the
                // same float, whatever the locale: 0.1f gives "0.1", where to_string gives
                // "0.100000". That always fits in 32 chars.
                char buf[32];
                auto r = std::to_chars(buf, buf + sizeof buf, v);
                return std::string(buf, r.ptr);
            } else {
                std::string out;
                for (size_t i = 0; i < v.size(); ++i)
                    out += (i ? ", " : "") + v[i];
                return out;
            }
        },
        value);
}

namespace {

template <class T>
T ArgAs(const NetArgs& args, size_t i, bool& ok) {
    // The held type must match exactly, with no conversion: an int32_t 3 read as float fails.
    if (i < args.size())
        if (auto* v = std::get_if<T>(&args[i])) return *v;
    // Lowered here and never raised again, so one check after the last argument covers them all.
    ok = false;
    return T{};
}

}  // namespace

int32_t RpcCall::Int(size_t i) const {
    return ArgAs<int32_t>(args, i, ok_);
}
float RpcCall::Float(size_t i) const {
    return ArgAs<float>(args, i, ok_);
}
bool RpcCall::Bool(size_t i) const {
    return ArgAs<bool>(args, i, ok_);
}
std::string RpcCall::String(size_t i) const {
    return ArgAs<std::string>(args, i, ok_);
}
std::vector<std::string> RpcCall::Strings(size_t i) const {
    return ArgAs<std::vector<std::string>>(args, i, ok_);
}

void NetStream::SendNext(NetValue value) {
    values_.push_back(std::move(value));
}

std::optional<NetValue> NetStream::ReceiveNext() {
    // At the end next_ stays put, so further reads keep returning nullopt.
    if (next_ >= values_.size()) return std::nullopt;
    return values_[next_++];
}

// A value of the wrong type is still consumed, which keeps later reads in step with the sender:
// from {true, 5}, ReceiveInt(9) returns 9 and the next call returns 5.
int NetStream::ReceiveInt(int fallback) {
    auto v = ReceiveNext();
    if (v)
        if (auto* i = std::get_if<int32_t>(&*v)) return *i;
    return fallback;
}

bool NetStream::ReceiveBool(bool fallback) {
    auto v = ReceiveNext();
    if (v)
        if (auto* b = std::get_if<bool>(&*v)) return *b;
    return fallback;
}

// Accepts any type as text, so an int 7 arrives as "7"; an exhausted stream looks the same as an
// empty string.
std::string NetStream::ReceiveString() {
    auto v = ReceiveNext();
    return v ? NetValueToString(*v) : std::string();
}

bool NetworkView::IsMine() const {
    // Asks GetService directly because Of would abort; with no service the view is simply not
    // ours.
    auto* network = runtime().GetService<Network>();
    if (!network || !network->InRoom()) return false;
    // Scene views follow the master client, whatever ownerActor_ holds.
    if (isSceneView()) return network->IsMasterClient();
    const NetPlayer* me = network->LocalPlayer();
    return me && ownerActor_ == me->actorNumber;
}

void NetworkView::RPC(const std::string& method, RpcTarget target, NetArgs args) {
    Network::Of(runtime()).SendRpc(*this, method, target, std::move(args));
}

void NetworkView::RPCTo(const std::string& method, int actor, NetArgs args) {
    Network::Of(runtime()).SendRpcTo(*this, method, actor, std::move(args));
}

void NetworkView::RegisterRpc(const std::string& method,
                              std::function<void(const RpcCall&)> handler) {
    // Registering a name again replaces its earlier handler.
    handlers_[method] = std::move(handler);
}

void NetworkView::Awake() {
    Network::Of(runtime()).RegisterView(*this);
}

void NetworkView::OnDestroy() {
    // No network is made for a view that goes away while the runtime shuts down.
    if (auto* network = runtime().GetService<Network>()) network->UnregisterView(*this);
}

}  // namespace pendrix
