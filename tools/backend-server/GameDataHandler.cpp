/*
 * Answers two game-data queries from the loaded catalog, which it only reads. PuzzleJson checks
 * each parameter in turn, collects them in a MatchRequest and stops at the first bad one with a
 * 400, so ChoosePuzzleConfiguration runs only on values that passed. PuzzleAvailable ignores its
 * request and lists the whole catalog.
 */
#include "GameDataHandler.h"

#include "PuzzleSelection.h"

#include "puzzle/PuzzleJson.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace backend_server {
namespace {

constexpr size_t kMatchIdLength = 36;  // a globally unique identifier in its text form
constexpr size_t kMaxListedPuzzles = 256;

bool IsMatchId(const std::string& id) {
    if (id.size() != kMatchIdLength)
        return false;
    // Dashes stand at 8, 13, 18 and 23, giving groups of 8-4-4-4-12; the other places take hex
    // digits of either case.
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i])))
            return false;
    }
    return true;
}

std::optional<int> ParseCount(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses "12a", where from_chars stops early with a valid 12. A number too
    // large for int sets ec, and "0" fails the lower bound.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < 1)
        return std::nullopt;
    return value;
}

std::optional<std::vector<int>> ParseList(const std::string& text) {
    std::vector<int> numbers;
    size_t start = 0;
    // The "<=" gives an empty last part its own round, so "" and "3," are refused by ParseCount.
    // For "3,7" start goes 0, 2, 4 and the loop ends past size 3.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        auto n = ParseCount(std::string_view(text).substr(start, comma - start));
        // Tested before the push, so 256 numbers pass and a 257th refuses the whole list.
        // Duplicates are kept.
        if (!n || numbers.size() >= kMaxListedPuzzles)
            return std::nullopt;
        numbers.push_back(*n);
        start = comma + 1;
    }
    return numbers;
}

}  // namespace

BackendResponse GameDataHandler::PuzzleJson(const BackendRequest& request, const std::string& baseUrl) const {
    MatchRequest match;
    auto matchId = request.Param("matchId");
    if (!matchId || !IsMatchId(*matchId))
        return BackendResponse::Text(kStatusBadRequest, "matchId must be a match id");
    match.matchId = *matchId;
    auto mode = request.Param("matchMode");
    // The limit itself is not used here; having one is what marks the word as a known mode.
    if (!mode || !ModePieceLimit(*mode))
        return BackendResponse::Text(kStatusBadRequest, "matchMode names no mode");
    match.modeWord = *mode;
    // An absent parameter leaves the optional unset, while one that is present but malformed is an
    // error.
    if (auto limit = request.Param("prefabLimit")) {
        match.prefabLimit = ParseCount(*limit);
        if (!match.prefabLimit)
            return BackendResponse::Text(kStatusBadRequest, "prefabLimit must be a positive number");
    }
    if (auto list = request.Param("puzzles")) {
        match.puzzles = ParseList(*list);
        if (!match.puzzles) {
            return BackendResponse::Text(kStatusBadRequest,
                                         "puzzles must be puzzle numbers joined by commas");
        }
    }
    return BackendResponse::Json(
        puzzle::WritePuzzleConfiguration(ChoosePuzzleConfiguration(catalog_, match, baseUrl)));
}

BackendResponse GameDataHandler::PuzzleAvailable(const BackendRequest&) const {
    nlohmann::ordered_json boxes = nlohmann::ordered_json::array();
    for (const auto& p : catalog_.puzzles) {
        nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
        for (const auto& item : p.pieces) {
            pieces.push_back({{"id", item.id},
                              {"name", item.name},
                              {"description", item.description},
                              {"image", item.image}});
        }
        boxes.push_back({{"uuid", p.uuid}, {"pieces", std::move(pieces)}});
    }
    // With the replace handler, invalid UTF-8 in a catalog text becomes a replacement character;
    // the default handler would throw and lose the whole listing.
    return BackendResponse::Json(boxes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace backend_server
