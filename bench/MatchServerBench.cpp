// One game-server World carrying many concurrent three-seat matches: each match is one client World on
// the in-memory network and two agents, deciding by the shipped model or by the heuristic. The server
// ticks at its own frame rate (the one its role sets, with the physics at the fixed step inside each frame)
// while the clients tick at theirs. Reports the server's tick time (median, 99th percentile, largest), its
// cost per match, and the heap the server World holds per match, apart from the client Worlds beside it.
//
//     bench_matchserverbench            100, 300 and 1,000 matches, each with the model and the heuristic
//     bench_matchserverbench --quick    three matches for two seconds: checks that the bench runs

#include "player/Puzzlers.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <engine/Log.h>
#include <engine/World.h>

#include <benchmark/benchmark.h>

#include "support/GameHarness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// ------------ heap held by the server World ------------
//
// Every allocation carries a small header saying whether it was made while the server World's code ran
// (the World current on the thread); its bytes count for the server until it is freed, whoever frees it.
// The physics layer hands its library's allocations to operator new, so they are counted too.

namespace {

struct AllocationHeader {
    std::size_t size;
    std::size_t server;  // a whole word, so that the header keeps the alignment of max_align_t
};
static_assert(sizeof(AllocationHeader) % alignof(std::max_align_t) == 0);

const engine::World* g_countedWorld = nullptr;
std::atomic<std::int64_t> g_serverBytes{0};

std::size_t Padding(std::size_t align) {
    return std::max(align, sizeof(AllocationHeader));
}

void* Allocate(std::size_t size, std::size_t align) {
    const std::size_t pad = Padding(align);
    void* base = nullptr;
    if (align > alignof(std::max_align_t)) {
        const std::size_t total = (size + pad + align - 1) / align * align;
        base = std::aligned_alloc(align, total);
    } else {
        base = std::malloc(size + pad);
    }
    if (!base)
        return nullptr;
    auto* user = static_cast<char*>(base) + pad;
    auto* header = reinterpret_cast<AllocationHeader*>(user - sizeof(AllocationHeader));
    const engine::World* current = g_countedWorld ? engine::World::TryCurrent() : nullptr;
    header->size = size;
    header->server = current && current == g_countedWorld;
    if (header->server)
        g_serverBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return user;
}

void Release(void* p, std::size_t align) noexcept {
    if (!p)
        return;
    auto* user = static_cast<char*>(p);
    auto* header = reinterpret_cast<AllocationHeader*>(user - sizeof(AllocationHeader));
    if (header->server)
        g_serverBytes.fetch_sub(static_cast<std::int64_t>(header->size), std::memory_order_relaxed);
    std::free(user - Padding(align));
}

void* AllocateOrThrow(std::size_t size, std::size_t align) {
    if (void* p = Allocate(size, align))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return AllocateOrThrow(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n) {
    return AllocateOrThrow(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n, alignof(std::max_align_t));
}
void operator delete(void* p) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete[](void* p) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p, alignof(std::max_align_t));
}
void operator delete(void* p, std::align_val_t a) noexcept {
    Release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
    Release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    Release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    Release(p, static_cast<std::size_t>(a));
}

namespace {

using testing_support::GameHarness;
using Sets = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kClientKey = "bench-client-key";
constexpr const char* kServerPort = "9100";
// Each arrival is seated alone (with two agents) before the next one arrives.
constexpr double kSeatWait = 0.05;
constexpr double kArrivalGap = 0.1;
constexpr double kStartSeconds = 0.2;
constexpr double kMeasuredSeconds = 20;
constexpr double kQuickMeasuredSeconds = 2;
constexpr int kQuickMatches = 3;
constexpr double kMaxSecondsToStart = 60;
// A frame due within this much of the clock is taken now: the periods are not exact in binary.
constexpr double kFrameSlack = 1e-6;

double g_measuredSeconds = kMeasuredSeconds;

struct TickStats {
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double meanMs = 0;
};

TickStats Stats(std::vector<double> ms) {
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(),
            sum / static_cast<double>(ms.size())};
}

std::size_t StartedMatches(GameHarness::Process& server) {
    engine::World::Scope scope(*server.world);
    auto* monitor = server.world->Shared<MatchManager>();
    if (!monitor)
        return 0;
    return static_cast<std::size_t>(std::count_if(monitor->matches.begin(), monitor->matches.end(),
                                                  [](const Match& m) { return m.started; }));
}

// The server's frame, in a function of its own so that a profile (perf record --call-graph dwarf) can
// tell it from the clients' frames; the barrier after the call keeps it off the stack-less tail call.
[[gnu::noinline]] void TickServer(engine::World& server) {
    server.Tick();
    benchmark::ClobberMemory();
}

// Drives the harness in client frames and ticks the server only when its own frame is due, as its main
// loop would at its frame cap; the server's ticks are timed while `timing` is set.
class Pacer {
  public:
    Pacer(GameHarness& h, GameHarness::Process& server) : h_(h), server_(server) {
        const int rate = server.world->application().targetFrameRate;
        serverPeriod_ = rate > 0 ? 1.0 / rate : testing_support::kGameFrame;
    }

    void Frame() {
        sinceServer_ += testing_support::kGameFrame;
        const bool serverDue = sinceServer_ + kFrameSlack >= serverPeriod_;
        if (serverDue)
            sinceServer_ -= serverPeriod_;
        h_.FrameWith(testing_support::kGameFrame, [&](GameHarness::Process& p) {
            if (&p != &server_) {
                p.world->Tick();
                return;
            }
            if (!serverDue)
                return;
            const auto t0 = std::chrono::steady_clock::now();
            TickServer(*p.world);
            if (timing)
                ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        });
    }
    void Seconds(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += testing_support::kGameFrame)
            Frame();
    }
    template <class F>
    bool Until(F&& condition, double maxSeconds) {
        for (double t = 0; t <= maxSeconds; t += testing_support::kGameFrame) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }

    bool timing = false;
    std::vector<double> ms;

  private:
    GameHarness& h_;
    GameHarness::Process& server_;
    double serverPeriod_ = 0;
    double sinceServer_ = 0;
};

void BM_ConcurrentMatches(benchmark::State& state) {
    const auto matches = static_cast<int>(state.range(0));
    const bool model = state.range(1) != 0;  // the agents decide with the shipped model, or the heuristic
    engine::log::SetLevel(engine::log::Level::Error);
    for (auto _ : state) {
        GameHarness h;
        Sets serverSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"serverListenAddress", "127.0.0.1"},
                           {"clientAccessKey", kClientKey},
                           {"maxPlayerDetectionTimeout", std::to_string(kSeatWait)}};
        if (!model)
            serverSets.push_back({"agentModel", ""});
        auto& server = h.Start("server", "Server", serverSets, {"-players", "3", "-mode", "BATTLE"});
        g_countedWorld = server.world.get();
        Pacer pace(h, server);
        pace.Seconds(kStartSeconds);
        const std::int64_t heapBefore = g_serverBytes.load();
        Sets clientSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"mode", "BATTLE"},
                           {"clientAccessKey", kClientKey}};
        for (int i = 0; i < matches; ++i) {
            h.Start("c" + std::to_string(i), "Client", clientSets);
            pace.Seconds(kArrivalGap);
        }
        const bool allPlaying = pace.Until(
            [&] { return StartedMatches(server) >= static_cast<std::size_t>(matches); }, kMaxSecondsToStart);

        pace.timing = true;
        pace.Seconds(g_measuredSeconds);
        pace.timing = false;
        const std::int64_t heapAfter = g_serverBytes.load();
        g_countedWorld = nullptr;

        const TickStats stats = Stats(pace.ms);
        state.counters["tick_median_ms"] = stats.medianMs;
        state.counters["tick_p99_ms"] = stats.p99Ms;
        state.counters["tick_max_ms"] = stats.maxMs;
        state.counters["us_per_match"] = stats.medianMs * 1000.0 / matches;
        state.counters["tick_mean_ms"] = stats.meanMs;
        state.counters["server_frames"] = static_cast<double>(pace.ms.size());
        state.counters["server_kB_per_match"] =
            static_cast<double>(heapAfter - heapBefore) / 1024.0 / static_cast<double>(matches);
        engine::World::Scope scope(*server.world);
        state.counters["registry"] =
            static_cast<double>(LevelManager::SharedInstance()->pooledObjects().All().size());
        state.counters["playing"] = static_cast<double>(StartedMatches(server));
        if (!allPlaying)
            state.SetLabel("not every match started");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            args.push_back(argv[i]);
    }
    auto* bench = benchmark::RegisterBenchmark("BM_ConcurrentMatches", BM_ConcurrentMatches);
    bench->Iterations(1)->Unit(benchmark::kSecond)->ArgNames({"matches", "model"});
    if (quick) {
        g_measuredSeconds = kQuickMeasuredSeconds;
        bench->Args({kQuickMatches, 1});
    } else {
        bench->ArgsProduct({{100, 300, 1000}, {1, 0}});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
