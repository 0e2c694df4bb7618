// The game's remote calls as types, made from remote_calls.def (read its top for how to add
// one). Each call type names its wire name, its receiver and its argument types; Send and Bind
// are the only ways the game sends or handles a call, so both ends agree at compile time.
//
// Threading: as NetworkView, everything here runs on the runtime's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/multiplayer.h"

namespace pendrix::calls {

// Who handles a call: one handler per receiver on a network view.
enum class Receiver { Game, Settings, Player, Drawing, Strokes, Feed, Kick };

template <class... A>
struct ArgList {
    static constexpr size_t size = sizeof...(A);
};

#define REMOTE_CALL(receiver_, name_, ...)                        \
    struct name_ {                                                \
        static constexpr const char* wire = #name_;               \
        static constexpr Receiver receiver = Receiver::receiver_; \
        using Args = ArgList<__VA_ARGS__>;                        \
    };
#include "calls/remote_calls.def"
#undef REMOTE_CALL

template <class... C>
struct CallList {};
template <class List>
struct DropFirst;
template <class First, class... C>
struct DropFirst<CallList<First, C...>> {
    using type = CallList<C...>;
};
#define REMOTE_CALL(receiver_, name_, ...) , name_
using AllCalls = DropFirst<CallList<void
#include "calls/remote_calls.def"
                                    >>::type;
#undef REMOTE_CALL

// One line for a call dropped before its handler.
void LogIgnored(const RpcCall& call, const char* why);

namespace detail {

template <class T>
inline constexpr bool kPayloadType =
    std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>;

// A given value may stand for an argument when it converts without narrowing.
template <class Arg, class Given>
concept Fits = requires(Given&& given) {
    Arg{std::forward<Given>(given)};
};

template <class Args, class... Given>
struct Sendable : std::false_type {};
template <class... A, class... Given>
requires(sizeof...(A) == sizeof...(Given)) struct Sendable<ArgList<A...>, Given...>
    : std::bool_constant<(Fits<A, Given> && ...)> {
};

template <class... A, class... Given>
NetArgs Pack(ArgList<A...>, Given&&... given) {
    return NetArgs{NetValue(A{std::forward<Given>(given)})...};
}

template <class Call, class Handler, class Args>
struct Handles : std::false_type {};
template <class Call, class Handler, class... A>
    struct Handles<Call, Handler, ArgList<A...>> : std::bool_constant < requires {
    static_cast<void (Handler::*)(Call, const RpcCall&, A...)>(&Handler::On);
} > {};

template <class Handler, class Call, class... A, size_t... I>
void Deliver(Handler& handler, const RpcCall& call, ArgList<A...>, std::index_sequence<I...>) {
    if (call.args.size() < sizeof...(A) || !(std::holds_alternative<A>(call.args[I]) && ...))
        return LogIgnored(call, "bad arguments");
    handler.On(Call{}, call, std::get<A>(call.args[I])...);
}

template <class Call, class Pointer>
void BindOne(NetworkView& view, Pointer handler) {
    using Handler = std::remove_reference_t<decltype(*handler)>;
    using Args = typename Call::Args;
    static_assert(Handles<Call, Handler, Args>::value,
                  "the handler has no On(call, const RpcCall&, arguments...) with exactly the "
                  "argument types of remote_calls.def");
    view.RegisterRpc(Call::wire, [handler](const RpcCall& call) {
        Deliver<Handler, Call>(*handler, call, Args{}, std::make_index_sequence<Args::size>{});
    });
}

template <Receiver R, class Pointer, class... C>
void BindAll(NetworkView& view, const Pointer& handler, CallList<C...>) {
    (
        [&] {
            if constexpr (C::receiver == R) BindOne<C>(view, handler);
        }(),
        ...);
}

template <class... C>
constexpr bool PayloadTypesOnly(CallList<C...>) {
    return (
        []<class... A>(ArgList<A...>) { return (kPayloadType<A> && ...); }(typename C::Args{}) &&
        ...);
}
static_assert(PayloadTypesOnly(AllCalls{}), "a remote call's argument is not a payload type");

}  // namespace detail

// Sends a call to its handlers on the copies of this view. The given values must convert to the
// call's argument types without narrowing.
template <class Call, class... Given>
requires detail::Sendable<typename Call::Args, Given...>::value void Send(NetworkView& view,
                                                                          RpcTarget target,
                                                                          Given&&... given) {
    view.RPC(Call::wire, target,
             detail::Pack(typename Call::Args{}, std::forward<Given>(given)...));
}

template <class Call, class... Given>
requires detail::Sendable<typename Call::Args, Given...>::value void Send(NetworkView* view,
                                                                          RpcTarget target,
                                                                          Given&&... given) {
    if (view) Send<Call>(*view, target, std::forward<Given>(given)...);
}

// Sends a call to the handler on one player's copy of this view only.
template <class Call, class... Given>
requires detail::Sendable<typename Call::Args, Given...>::value void SendTo(NetworkView* view,
                                                                            int actor,
                                                                            Given&&... given) {
    if (view)
        view->RPCTo(Call::wire, actor,
                    detail::Pack(typename Call::Args{}, std::forward<Given>(given)...));
}

// Registers every call of receiver R on the view, each to handler->On. The handler is kept by
// pointer: a component on the view's object, which lives as long as the view's handlers.
template <Receiver R, class Handler>
void Bind(NetworkView& view, Handler* handler) {
    detail::BindAll<R>(view, handler, AllCalls{});
}

// The same with a handler that the view's handlers own.
template <Receiver R, class Handler>
void Bind(NetworkView& view, std::shared_ptr<Handler> handler) {
    detail::BindAll<R>(view, handler, AllCalls{});
}

}  // namespace pendrix::calls
