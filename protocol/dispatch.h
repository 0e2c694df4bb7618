// Compile-time checked dispatch of decoded frames: a receiver handles every frame kind that can
// reach it, or names it in its Ignored list, so a new kind added to frames.def does not compile
// until each receiver of its direction says what it does with it.
//
//   struct Receiver {
//       using Ignored = protocol::FrameList<protocol::Pong>;
//       void On(const protocol::Welcome& f, Extra...);
//       ...
//   };
//   protocol::Dispatch<protocol::Direction::ToClient>(frame, receiver, extra...);
#pragma once

#include <type_traits>
#include <variant>

#include "protocol/frames.h"

namespace pendrix::protocol {

template <class... F>
struct FrameList {};

namespace detail {

template <class F, class List>
struct Listed : std::false_type {};
template <class F, class... L>
struct Listed<F, FrameList<L...>> : std::bool_constant<(std::is_same_v<F, L> || ...)> {};

}  // namespace detail

template <Direction D, class Receiver, class... Extra>
void Dispatch(const AnyFrame& frame, Receiver& receiver, Extra&... extra) {
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (!std::is_same_v<F, std::monostate>) {
                if constexpr (F::kDirection == D) {
                    constexpr bool ignored = detail::Listed<F, typename Receiver::Ignored>::value;
                    constexpr bool handled = requires {
                        receiver.On(f, extra...);
                    };
                    static_assert(ignored != handled,
                                  "a frame kind of this direction needs exactly one of: an On "
                                  "for it, or a place in the receiver's Ignored list");
                    if constexpr (handled) receiver.On(f, extra...);
                }
            }
        },
        frame);
}

}  // namespace pendrix::protocol
