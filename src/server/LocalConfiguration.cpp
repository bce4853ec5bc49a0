#include "server/LocalConfiguration.h"

#include "puzzle/Match.h"

#include <Catalog.h>
#include <PuzzleSelection.h>
#include <engine/AtomicFile.h>

#include <stdexcept>

std::string MatchModeWord(Korvel::GameManager::Mode mode) {
    using Mode = Korvel::GameManager::Mode;
    if (mode == Mode::JIGSAW || mode == Mode::BATTLE_JIGSAW)
        return "jigsaw";
    return std::string(Korvel::ToString(mode));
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
    if (request.puzzles)
        r.puzzles = std::vector<int>(request.puzzles->begin(), request.puzzles->end());
    return backend_server::ChoosePuzzleConfiguration(catalog, r, request.pictureBaseUrl);
}
