// libFuzzer target for the back-end's encrypted requests: the input is the plaintext a client would
// encrypt (so the fuzzer reaches past the cipher), handed to the event handler over an in-memory
// database, once as an untrusted caller and once as the game server, and to the wallet-operation page's
// payload reader. Every request is answered with 200, 400 or 403, never a crash; an untrusted caller never
// changes a balance or a redemption.

#include "AccountStore.h"
#include "BlockHandler.h"
#include "Catalog.h"

#include "backend/SecurityManager.h"

#include "ShippedCatalog.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <http/Escape.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Fixed test values for the harness only; the deployment's come from its settings.
constexpr std::string_view kKey = "fuzz-key-fuzz-key-fuzz-key-fuzz!";
constexpr std::string_view kIv = "fuzz-iv-fuzz-iv!";
constexpr std::string_view kCredential = "fuzz-credential";
constexpr std::string_view kContract = "0x5fbdb2315678afecb367f032d93f642f64180aa3";

using fuzz_support::ShippedCatalog;

bool Expected(int status) {
    return status == backend_server::kStatusOk || status == backend_server::kStatusBadRequest ||
           status == backend_server::kStatusForbidden;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static backend_server::AccountStore store(":memory:");
    static backend_server::BlockHandler handler(ShippedCatalog(), store,
                                                {std::string(kKey),
                                                 std::string(kIv),
                                                 std::string(kCredential),
                                                 {},
                                                 {},
                                                 std::string(kContract),
                                                 1337});
    const std::string_view plain(reinterpret_cast<const char*>(data), size);
    backend_server::BackendRequest request;
    request.method = "POST";
    request.path = "/index.cfm";
    request.peer = "127.0.0.1";
    request.params.emplace("event", "block");
    request.params.emplace("encreq", SecurityManager::Encrypt(kKey, kIv, plain));

    const auto before = std::make_pair(store.CountRows("ledger"), store.CountRows("redemptions"));
    if (!Expected(handler.Post(request).status))
        std::abort();
    if (std::make_pair(store.CountRows("ledger"), store.CountRows("redemptions")) != before)
        std::abort();
    request.authorization = "Bearer " + std::string(kCredential);
    if (!Expected(handler.Post(request).status))
        std::abort();
    request.method = "GET";
    if (!Expected(handler.Operation(request).status))
        std::abort();
    return 0;
}
