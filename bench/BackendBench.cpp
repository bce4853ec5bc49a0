// Figures of the reference back-end: encrypted POST round trips per second over loopback HTTP (the
// client's AES, the server's AES and SQLite, the answer's decryption) for a balance query and a balance
// write, with 1, 8 and 64 clients at once.

#include "BackendServer.h"
#include "BackendSettings.h"

#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"

#include <engine/Log.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(PUZZLER_SOURCE_DIR) / "data";

struct Backend {
    backend_server::ProtectionSettings protection =
        backend_server::ReadProtectionSettings(kData, std::nullopt);
    fs::path dir = fs::temp_directory_path() / ("puzzler-backend-bench-" + std::to_string(::getpid()));
    backend_server::BackendServer server;

    Backend() {
        engine::log::SetLevel(engine::log::Level::Off);
        fs::remove_all(dir);
        backend_server::BackendOptions options;
        options.dataDir = kData / "backend";
        options.database = dir / "backend.sqlite";
        options.securityKey = protection.securityKey;
        options.securityIv = protection.securityIv;
        options.trustedHosts = {"127.0.0.1"};  // the bench plays the game server
        server.Start(options);
    }
    ~Backend() {
        server.Stop();
        fs::remove_all(dir);
    }
};

Backend& Shared() {
    static Backend backend;
    return backend;
}

// One client's request loop: each round trip encrypts a fresh record and reads the answer's record.
void RoundTrips(benchmark::State& state, const char* action) {
    Backend& backend = Shared();
    httplib::Client client("127.0.0.1", backend.server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as libcurl, the game's client, does by default
    PlayerData record;
    record.address = "0x" + std::string(38, '0') + (state.thread_index() < 10 ? "0" : "") +
                     std::to_string(state.thread_index());
    std::int64_t failures = 0;
    std::int64_t resent = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        record.action = action;
        record.balance = std::to_string(++n) + "000000000000000000000";  // past 2^64 wei
        record.timestamp = http::NowTimestamp();
        const std::string encreq = SecurityManager::Encrypt(backend.protection.securityKey,
                                                            backend.protection.securityIv, record.ToJson());
        const std::string form = http::EncodeForm({{"event", "block"}, {"encreq", encreq}});
        auto res = client.Post("/index.cfm", form, "application/x-www-form-urlencoded");
        // A kept-alive connection that the server closed while this thread waited for the others: sent
        // again on a new one, as libcurl does.
        if (!res && res.error() == httplib::Error::Read) {
            ++resent;
            res = client.Post("/index.cfm", form, "application/x-www-form-urlencoded");
        }
        if (!res || res->status != 200) {
            if (failures == 0)
                state.SetLabel(res ? "status " + std::to_string(res->status)
                                   : httplib::to_string(res.error()));
            ++failures;
            continue;
        }
        const auto answer = PlayerData::FromJson(
            SecurityManager::Decrypt(backend.protection.securityKey, backend.protection.securityIv,
                                     OradelWebResponse::FromJson(res->body).response));
        benchmark::DoNotOptimize(answer);
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failures"] =
        benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgThreads);
}

void BM_Balance(benchmark::State& state) {
    RoundTrips(state, "block.balance");
}
void BM_SaveAccount(benchmark::State& state) {
    RoundTrips(state, "block.saveAccount");
}

BENCHMARK(BM_Balance)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(BM_SaveAccount)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
