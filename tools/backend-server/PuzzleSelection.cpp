/*
 * Picks the puzzles of one match and deals them into scenes. The request's mode word, limit and
 * puzzle numbers narrow the catalog to a list of pointers, which is sorted by piece count,
 * shuffled within each count from a seed made of the match id, and dealt from the front. The
 * result is then shortened from the back until its compressed form fits, so the first puzzles
 * dealt are the last to go.
 */
#include "PuzzleSelection.h"

#include "core/GameModes.h"
#include "puzzle/CompressedConfiguration.h"

#include <engine/Log.h>

#include <algorithm>
#include <array>
#include <random>

namespace backend_server {
namespace {

// The order of play depends on the match id, so that two matches differ but one match is repeatable.
std::uint64_t SeedOf(const std::string& matchId) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : matchId)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The pointers lead into catalog.puzzles, so the catalog must outlive the list and stay unchanged.
// An absent number list lets every puzzle within the limit through; a present but empty one lets
// none.
std::vector<const content::CatalogPuzzle*> Candidates(const content::Catalog& catalog, int limit,
                                                      const std::optional<std::vector<int>>& numbers) {
    std::vector<const content::CatalogPuzzle*> out;
    for (const auto& p : catalog.puzzles) {
        if (p.pieceCount > limit)
            continue;
        if (numbers && std::find(numbers->begin(), numbers->end(), p.number) == numbers->end())
            continue;
        out.push_back(&p);
    }
    return out;
}

}  // namespace

std::optional<int> ModePieceLimit(const std::string& modeWord) {
    return Korvel::DefaultPieceLimitOf(modeWord);
}

PuzzleConfiguration ChoosePuzzleConfiguration(const content::Catalog& catalog, const MatchRequest& request,
                                              const std::string& pictureBaseUrl) {
    const int modeLimit = ModePieceLimit(request.modeWord).value_or(kMaxPieces);
    // A limit in the request replaces the mode's, but neither exceeds kMaxPieces: a request for
    // 100 gives 48.
    const int limit = std::min(request.prefabLimit.value_or(modeLimit), kMaxPieces);

    auto candidates = Candidates(catalog, limit, request.puzzles);
    if (candidates.empty() && request.puzzles) {
        engine::log::Warn("puzzle.json: none of the unlocked puzzles fits {} pieces; playing others", limit);
        candidates = Candidates(catalog, limit, std::nullopt);
    }
    if (candidates.empty()) {
        // Smaller than every puzzle: the smallest ones are the nearest fit.
        int smallest = kMaxPieces;
        for (const auto& p : catalog.puzzles)
            smallest = std::min(smallest, p.pieceCount);
        candidates = Candidates(catalog, smallest, std::nullopt);
    }

    // The largest fitting count first (the size the game asks for), then the next smaller ones; within a
    // count in an order of the match's own.
    std::mt19937_64 random(SeedOf(request.matchId));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](auto* a, auto* b) { return a->pieceCount > b->pieceCount; });
    for (size_t begin = 0; begin < candidates.size();) {
        size_t end = begin;
        while (end < candidates.size() && candidates[end]->pieceCount == candidates[begin]->pieceCount)
            ++end;
        // Fisher-Yates within the group from begin up to end; a group of one is left alone. The
        // generator's output is fixed by the C++ standard, so the order is the same everywhere,
        // which std::shuffle does not promise.
        for (size_t i = end - 1; i > begin; --i) {
            std::swap(candidates[i], candidates[begin + random() % (i - begin + 1)]);
        }
        begin = end;
    }

    PuzzleConfiguration configuration;
    if (candidates.empty())
        return configuration;
    size_t next = 0;
    for (int s = 0; s < kScenesPerMatch; ++s) {
        SceneInformation scene;
        scene.sceneId = "scene_" + std::to_string(s + 1);
        for (int k = 0; k < kPuzzlesPerScene; ++k) {
            // Wraps round when there are fewer puzzles than places: three candidates fill four
            // places as 0, 1, 2, 0.
            const content::CatalogPuzzle& p = *candidates[next++ % candidates.size()];
            PuzzleInformation info;
            info.puzzlePrefabId = p.uuid;
            info.puzzlePieceCount = p.pieceCount;
            info.remoteTexture = true;
            info.textureURL =
                pictureBaseUrl + std::string(content::kPictureFolder) + p.uuid + "/" + p.picture;
            scene.puzzles.push_back(std::move(info));
        }
        configuration.sceneInformation.push_back(std::move(scene));
    }

    // Puzzles come off the end until the board's string can carry the document.
    while (puzzle::CompressConfigurationUnchecked(configuration).size() >
           puzzle::kCompressedConfigurationCapacity) {
        auto& scenes = configuration.sceneInformation;
        scenes.back().puzzles.pop_back();
        // An emptied scene goes too, since the next round needs a puzzle to pop; with no scene
        // left the loop must end before back() is called again.
        if (scenes.back().puzzles.empty())
            scenes.pop_back();
        if (scenes.empty())
            break;
    }
    return configuration;
}

}  // namespace backend_server
