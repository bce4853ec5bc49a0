// libFuzzer target for the back-end's game-data requests: the input is a query ("event=puzzle.json&
// matchId=...&matchMode=...&prefabLimit=...&puzzles=..."), split into fields the way the router hands
// them to the handlers, answered from the shipped catalog. Any request must be answered, never crash,
// and a configuration answered with 200 must read back and fit a board's replicated string.

#include "Catalog.h"
#include "GameDataHandler.h"

#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PuzzleJson.h"

#include "ShippedCatalog.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kBaseUrl = "http://127.0.0.1:8080/";

using fuzz_support::ShippedCatalog;

backend_server::BackendRequest Parse(std::string_view query) {
    backend_server::BackendRequest r;
    r.method = "GET";
    r.path = "/index.cfm";
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        const auto eq = field.find('=');
        r.params.emplace(std::string(field.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : std::string(field.substr(eq + 1)));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const backend_server::GameDataHandler handler(ShippedCatalog());
    const auto request = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto answer = handler.PuzzleJson(request, std::string(kBaseUrl));
    if (answer.status == backend_server::kStatusOk) {
        puzzle::CompressConfiguration(puzzle::ReadPuzzleConfiguration(answer.body));
    } else if (answer.status != backend_server::kStatusBadRequest) {
        std::abort();
    }
    return 0;
}
