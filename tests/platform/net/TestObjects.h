/*
 * Supplies a component that writes down what the network layer does to it, and helpers that build
 * objects carrying it. Variable changes, RPC arrivals and spawn callbacks each end up in plain
 * fields that a test reads after running the peers. Templates must be registered in a World before
 * a piece can be made there.
 */
#pragma once
// Networked test objects shared by the layer's tests.

#include <engine/World.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>

#include <string>
#include <utility>
#include <vector>

namespace net_test {

// The variables, RPCs and the subscription all hold this, so a Probe must stay at its address.
struct Probe : net::NetworkComponent {
    net::NetworkVariable<std::int32_t> score{this, 0};
    net::NetworkVariable<net::FixedString64> label{this};
    net::NetworkVariable<engine::Vector3> place{this};

    std::vector<std::pair<int, int>> scoreChanges;
    // Must stay below score and scoreChanges: its initializer uses score, and being destroyed
    // before both keeps the callback from touching dead members.
    engine::Subscription watch = score.OnValueChanged.Subscribe([this](const int& a, const int& b) {
        scoreChanges.push_back({a, b});
    });

    std::vector<std::pair<std::uint64_t, std::string>> asks;
    net::ServerRpc<std::string> ask{this, &Probe::OnAsk};
    void OnAsk(const net::RpcContext& c, const std::string& s) { asks.push_back({c.senderClientId, s}); }

    std::vector<std::uint64_t> pops;
    net::ClientRpc<std::uint64_t> pop{this, &Probe::OnPop};
    void OnPop(std::uint64_t v) { pops.push_back(v); }

    int spawns = 0;
    int despawns = 0;
    void OnNetworkSpawn() override { ++spawns; }
    // Counted outside the object too: a despawned copy is destroyed at the end of the frame.
    static inline int despawnsEverywhere = 0;
    // The static total is shared by all Worlds in the process and is not reset here, so compare it
    // with a value read beforehand.
    void OnNetworkDespawn() override {
        ++despawns;
        ++despawnsEverywhere;
    }
};

inline constexpr const char* kPiece = "Piece";
inline constexpr const char* kPlayer = "Player";

// Every World of a test registers the same templates.
inline void RegisterTemplates(engine::World& w) {
    for (const char* name : {kPiece, kPlayer}) {
        w.templates().Register(name, [](engine::GameObject& g) {
            g.AddComponent<net::NetworkObject>();
            g.AddComponent<Probe>();
            g.AddComponent<net::NetworkTransform>();
        });
    }
}

// Needs RegisterTemplates to have run on w, as the template lookup is dereferenced. The object is
// only instantiated; spawning it is left to the caller.
inline net::NetworkObject& MakePiece(engine::World& w) {
    engine::World::Scope scope(w);
    return *w.Instantiate(*w.templates().Find(kPiece)).GetComponent<net::NetworkObject>();
}

inline Probe& ProbeOf(net::NetworkObject& o) {
    return *o.gameObject().GetComponent<Probe>();
}

}  // namespace net_test
