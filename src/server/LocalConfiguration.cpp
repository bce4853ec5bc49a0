/*
 * Chooses a match's puzzle configuration locally: it reads the catalog under resourceRoot/backend,
 * puts the match id, mode word, limit and puzzle list into a MatchRequest, and leaves the choice
 * itself to ChoosePuzzleConfiguration.
 */
#include "server/LocalConfiguration.h"

#include "core/GameModes.h"
#include "puzzle/Match.h"

#include <Catalog.h>
#include <PuzzleSelection.h>
#include <engine/AtomicFile.h>

#include <stdexcept>

std::string MatchModeWord(Korvel::GameManager::Mode mode) {
    return std::string(Korvel::RulesOf(mode).configurationWord);
}

PuzzleConfiguration LocalGameConfiguration(const std::filesystem::path& resourceRoot, const Match& match,
                                           const LocalConfigurationRequest& request) {
    const auto path = resourceRoot / "backend" / content::kCatalogFile;
    const auto text = engine::ReadWholeFile(path);
    if (!text)
        throw std::runtime_error("no puzzle catalog at " + path.string());
    const content::Catalog catalog = content::ReadCatalog(*text);
    backend_server::MatchRequest r;
    r.matchId = match.matchId;
    r.modeWord = MatchModeWord(request.mode);
    r.prefabLimit = request.prefabLimit;
    // A list that is present but empty is handed on as an empty list; without a list the field
    // keeps its default.
    if (request.puzzles)
        r.puzzles = std::vector<int>(request.puzzles->begin(), request.puzzles->end());
    return backend_server::ChoosePuzzleConfiguration(catalog, r, request.pictureBaseUrl);
}
