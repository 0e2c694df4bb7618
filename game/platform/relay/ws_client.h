#pragma once
// A relay client over a real WebSocket, as the tests and benchmarks that talk to a running relay
// make them, and the events of one kind among those it has seen.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_link.h"

namespace pendrix::relay {

// Starts connecting at once: the first Update after this sends the hello.
inline std::unique_ptr<RelayClient> ConnectWsClient(const std::string& address,
                                                    const std::string& nickname, double now) {
    ClientSettings settings;
    settings.address = address;
    auto client = std::make_unique<RelayClient>(std::make_unique<WsLink>(), settings);
    client->SetNickname(nickname);
    client->Connect(now);
    return client;
}

template <class E>
std::vector<E> EventsOf(const std::vector<ClientEvent>& events) {
    std::vector<E> out;
    for (auto& e : events)
        if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
}

}  // namespace pendrix::relay
