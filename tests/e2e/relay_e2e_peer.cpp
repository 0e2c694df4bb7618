// A client in a process of its own, for the relay's end-to-end tests:
//   relay_e2e_peer ws://HOST:PORT ROOM NICKNAME
// It connects, joins the room by name, prints "joined ACTOR", then answers every remote call
// "RPCEcho" it receives by sending "RPCEchoed" with the same arguments to the master client,
// until it is killed or the link drops ("disconnected: REASON").
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_link.h"

using namespace pendrix::relay;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: relay_e2e_peer ws://HOST:PORT ROOM NICKNAME\n");
        return 2;
    }
    ClientSettings settings;
    settings.address = argv[1];
    RelayClient client(std::make_unique<WsLink>(), settings);
    client.SetNickname(argv[3]);
    auto start = std::chrono::steady_clock::now();
    auto now = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    client.Connect(now());
    std::vector<ClientEvent> events;
    while (true) {
        events.clear();
        client.Update(now(), events);
        for (auto& e : events) {
            if (std::holds_alternative<event::Connected>(e)) client.JoinRoom(argv[2]);
            if (std::holds_alternative<event::JoinedRoom>(e)) {
                std::printf("joined %d\n", client.localActor());
                std::fflush(stdout);
            }
            if (auto* f = std::get_if<event::OpFailed>(&e)) {
                std::printf("failed %s\n", f->message.c_str());
                std::fflush(stdout);
            }
            if (auto* r = std::get_if<event::Rpc>(&e); r && r->method == "RPCEcho")
                client.Rpc(r->view, 2, "RPCEchoed", r->args);
            if (auto* d = std::get_if<event::Disconnected>(&e)) {
                std::printf("disconnected: %s\n", d->reason.c_str());
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
