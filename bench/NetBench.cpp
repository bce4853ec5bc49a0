// Figures of the networked-object layer: messages per second through the in-memory transport, bytes on
// the wire per replicated-variable change and per transform update, and server CPU per tick with 300
// clients that each see only their own 50 objects.

#include <engine/World.h>
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>
#include <net/NetworkComponent.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr std::uint16_t kPort = 7777;

struct Piece : net::NetworkComponent {
    // Each write of a new value on the server gives the variable benchmarks their traffic; clients
    // never write it here.
    net::NetworkVariable<std::int32_t> score{this, 0};
    std::uint64_t received = 0;
    net::ClientRpc<std::uint64_t> ping{this, [this](const std::uint64_t&) { ++received; }};
};

// A server and clients in one process on a virtual clock.
struct Bench {
    // The network and every world share this one clock, so a single Advance moves time for all of
    // them. It is declared before network, which is constructed from it.
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    net::MemoryNetwork network{clock};
    std::vector<std::unique_ptr<engine::World>> worlds;

    // World 0 becomes the server and worlds 1 to `clients` the clients, so Bench(1) builds two
    // worlds. The server starts before any client tries to connect.
    explicit Bench(std::size_t clients) {
        for (std::size_t i = 0; i <= clients; ++i)
            Add(i == 0 ? "server" : "client" + std::to_string(i));
        {
            engine::World::Scope s(server());
            Net(server()).StartServer();
        }
        for (std::size_t i = 1; i <= clients; ++i) {
            engine::World::Scope s(*worlds[i]);
            Net(*worlds[i]).StartClient();
        }
        // Connecting takes ticks, so frames run until the server lists as many ids as there are
        // clients. There is no limit on the frames: the constructor returns only once all of them
        // are in.
        while (Net(server()).ConnectedClientsIds().size() < clients)
            Frame();
        Frame();
    }
    // The transports were handed a reference to network, so the worlds that own them go first.
    ~Bench() { worlds.clear(); }
    void Add(const std::string& name) {
        engine::WorldOptions o;
        o.name = name;
        o.clock = clock;
        o.seed = 1;
        o.dataDir = std::filesystem::temp_directory_path() / ("puzzler-net-bench-" + name);
        worlds.push_back(std::make_unique<engine::World>(std::move(o)));
        auto& w = *worlds.back();
        // Registered in every world, server and clients alike, with the same components in the
        // same order.
        w.templates().Register("Piece", [](engine::GameObject& g) {
            g.AddComponent<net::NetworkObject>();
            g.AddComponent<Piece>();
            g.AddComponent<net::NetworkTransform>();
        });
        // The factory captures this, so a Bench must stay at its address. The declared destructor
        // and the vector of unique_ptr already rule out moving and copying it.
        auto& m = net::NetworkManager::Install(w, [this] {
            return std::unique_ptr<net::Transport>(std::make_unique<net::MemoryTransport>(network));
        });
        m.config.transport.port = kPort;
        m.config.transport.maxConnections = 1024;
    }
    engine::World& server() { return *worlds[0]; }
    static net::NetworkManager& Net(engine::World& w) { return *net::NetworkManager::Of(w); }
    void Frame() {
        clock->Advance(kFrame);
        for (auto& w : worlds)
            w->Tick();
    }
    // Only the server world spawns. With `hidden` and a nonzero owner, the object is shown to that
    // owner alone; with `hidden` and owner 0, nobody is shown it.
    net::NetworkObject& Spawn(std::uint64_t owner, bool hidden) {
        engine::World::Scope s(server());
        auto& o =
            *server().Instantiate(*server().templates().Find("Piece")).GetComponent<net::NetworkObject>();
        // Set before the spawn, so that no client is counted as an observer when the object goes
        // out; NetworkShow then adds the owner.
        if (hidden)
            o.CheckObjectVisibility = [](std::uint64_t) { return false; };
        o.SpawnWithOwnership(owner);
        if (hidden && owner)
            o.NetworkShow(owner);
        return o;
    }
};

void BM_MemoryTransportMessagesPerSecond(benchmark::State& state) {
    constexpr int kMessagesPerFrame = 1000;
    Bench b(1);
    auto& o = b.Spawn(0, false);
    b.Frame();
    auto& piece = *o.gameObject().GetComponent<Piece>();
    const std::vector<std::uint64_t> targets{1};
    std::uint64_t messages = 0;
    for (auto _ : state) {
        engine::World::Scope s(b.server());
        for (int i = 0; i < kMessagesPerFrame; ++i)
            piece.ping.Send(targets, i);
        // Both frames are inside the timed loop, so the rate includes two ticks of both worlds per
        // 1000 messages, not just the sending.
        b.Frame();
        b.Frame();
        messages += kMessagesPerFrame;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(messages));
}
BENCHMARK(BM_MemoryTransportMessagesPerSecond);

void BM_BytesOnTheWire(benchmark::State& state) {
    Bench b(1);
    auto& o = b.Spawn(1, false);
    auto& piece = *o.gameObject().GetComponent<Piece>();
    // The spawn needs frames to reach the client. The loop below uses the client's copy directly,
    // so it has to exist before GetSpawnedObject looks it up.
    for (int i = 0; i < 10; ++i)
        b.Frame();
    auto& server = Bench::Net(b.server());
    auto& client = Bench::Net(*b.worlds[1]);
    auto* held = client.GetSpawnedObject(o.NetworkObjectId());
    std::int32_t value = 1000;
    float x = 0;
    for (auto _ : state) {
        // The increment makes every write a real change: 1001 on the first iteration, 1200 on the
        // last of 200.
        piece.score = ++value;
        // The client owns the object, so the move is made on its copy and travels from client to
        // server, opposite to the score.
        held->transform().SetLocalPosition({x += 0.01f, 1, 2});
        b.Frame();
        b.Frame();
    }
    // Each kind is read from the side that makes the change, and its total bytes are divided by
    // its message count, giving an average per message.
    const auto& s = server.Stats();
    const auto& c = client.Stats();
    const auto kVariables = static_cast<std::size_t>(net::MessageKind::Variables);
    const auto kTransform = static_cast<std::size_t>(net::MessageKind::Transform);
    state.counters["bytes_per_variable_change"] =
        static_cast<double>(s.bytesByKind[kVariables]) / static_cast<double>(s.messagesByKind[kVariables]);
    state.counters["bytes_per_transform_update"] =
        static_cast<double>(c.bytesByKind[kTransform]) / static_cast<double>(c.messagesByKind[kTransform]);
}
BENCHMARK(BM_BytesOnTheWire)->Iterations(200);

// Server tick with 300 clients, each observing only its own 50 objects; `changes` of every 50 objects of a
// client change a variable each tick. Client frames run untimed.
void BM_ServerTick300Clients(benchmark::State& state) {
    constexpr std::size_t kClients = 300;
    constexpr int kObjectsPerClient = 50;
    const int changes = static_cast<int>(state.range(0));
    Bench b(kClients);
    std::vector<Piece*> pieces;
    for (std::uint64_t c = 1; c <= kClients; ++c) {
        for (int i = 0; i < kObjectsPerClient; ++i) {
            pieces.push_back(b.Spawn(c, true).gameObject().GetComponent<Piece>());
        }
    }
    for (int i = 0; i < 5; ++i)
        b.Frame();
    std::int32_t value = 0;
    for (auto _ : state) {
        ++value;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Pieces lie in blocks of 50 per client, so the remainder is the place within a
            // client's block. With `changes` 1, indices 0, 50, 100 and so on are written, 300 in
            // all; with 50, all 15,000; with 0, none.
            if (static_cast<int>(i % kObjectsPerClient) < changes)
                pieces[i]->score = value;
        }
        // Frame() is not used here because it would tick the clients inside the timed part. The
        // score writes above are timed along with the server tick.
        b.clock->Advance(kFrame);
        b.server().Tick();
        state.PauseTiming();
        for (std::size_t i = 1; i < b.worlds.size(); ++i)
            b.worlds[i]->Tick();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(pieces.size());
}
// Sixty iterations of one frame each make one second of virtual time.
BENCHMARK(BM_ServerTick300Clients)->Arg(0)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
