#pragma once
// The loader of game data: fetches a match's puzzle configuration from the back-end and the puzzle
// pictures. One instance per process, registered as the shared instance when it wakes. Every download
// is a routine of this component on the main loop, so it ends with the component.

#include "core/GameManager.h"
#include "puzzle/Match.h"
#include "puzzle/PuzzleConfiguration.h"

#include <http/Request.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/Rpc.h>
#include <render/Material.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using PuzzleDelegate = std::function<void(Match)>;

class WebMaster : public net::NetworkComponent {
  public:
    using Mode = Korvel::GameManager::Mode;

    static constexpr std::int32_t kDefaultPrefabLimit = 48;
    static constexpr std::string_view kConfigurationPath = "/index.cfm?event=puzzle.json&matchId=";

    // The instance of the current World, or null.
    static WebMaster* SharedInstance();

    PuzzleDelegate loadCompleteFunction;
    std::int32_t totalTexuresToLoad = 0;
    std::int32_t remainingTexturesToLoad = 0;  // downloads finished so far: counts up
    PuzzleConfiguration puzzleConfigurations;

    // Where a loaded configuration goes and how a process with nothing to play leaves: level
    // management's entries, and the in-game canvas's loading bar. Unset entries are skipped.
    std::function<void(Match)> loadLevel;
    // On the server: the configuration of the match could not be fetched or read (why, for the log).
    // Unset: the failure is logged here.
    std::function<void(const Match&, const std::string&)> loadFailed;
    std::function<void()> exitGame;
    std::function<void(bool)> showLoadingBar;

    void LoadGameConfigurations(const Match& match, std::optional<std::vector<std::int32_t>> puzzles = {});
    void LoadGameConfigurations(const Match& match, std::int32_t prefabLimit,
                                std::optional<std::vector<std::int32_t>> puzzles);
    void GetPuzzleTexture(std::string url, const net::FixedString64& matchId, std::uint64_t ownerId);
    // A dedicated server's board picture: the back-end's clear picture, waited for no longer than
    // oradelTimeout, or the shipped copy of it when the back-end gives none. A board whose own picture
    // is a shipped one (`boardPicture` without a scheme: no back-end serves the match) takes the copy
    // without asking.
    void GetClearPicture(const std::string& boardPicture, const net::FixedString64& matchId,
                         std::uint64_t ownerId);
    // `p` must be a puzzle of `puzzleConfigurations`; its picture is dropped if that is replaced first.
    void LoadPuzzleTexture(const Match& match, PuzzleInformation& p, std::string url);
    void InitializeGame(Match match);
    void SimpleMethod(const PuzzleDelegate& method, Match match);

    // The request address, without escaping: every part is our own id, mode name or number.
    std::string ConfigurationUrl(const Match& match, std::int32_t prefabLimit,
                                 const std::optional<std::vector<std::int32_t>>& puzzles) const;
    // "jigsaw" for both jigsaw modes, otherwise the mode's name.
    static std::string_view ModeWord(Mode mode);

    net::ClientRpc<bool> ShowLoadingBarClientRpc{this, [this](bool active) {
                                                     if (showLoadingBar)
                                                         showLoadingBar(active);
                                                 }};

    void Awake() override;
    void OnDestroy() override;

  private:
    engine::Task<> RequestConfiguration(std::string url, Match match);
    engine::Task<> DownloadPuzzleTexture(Match match, std::size_t puzzleIndex, std::uint64_t generation,
                                         std::string url);
    engine::Task<> DownloadBoardTexture(http::Request request, net::FixedString64 matchId,
                                        std::uint64_t ownerId, std::string fallback);
    engine::Task<> FillWithShippedPicture(std::string path, net::FixedString64 matchId,
                                          std::uint64_t ownerId);
    // Whether a failed board picture is worth a warning: the first of each kind in a match is; the
    // boards and levels after it that fail alike are only logged as information.
    bool FirstPictureFailure(const net::FixedString64& matchId, http::Outcome outcome);
    void CountFinishedTexture(const Match& match);

    // Advances whenever `puzzleConfigurations` is replaced, so a late picture never lands in a newer one.
    std::uint64_t configurationGeneration_ = 0;
    // The match and kind of the last board picture that failed: boards of one match fail together.
    std::string lastPictureFailure_;
};
