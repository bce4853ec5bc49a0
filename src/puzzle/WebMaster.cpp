/*
 * Fetches match configurations and board pictures over HTTP in routines that resume once the
 * answer is there. A configuration request parses the answer into puzzleConfigurations; the server
 * then completes at once, while a client first downloads the remote pictures of the first scene
 * and completes when the last has finished. Board pictures take a separate path: a download or a
 * shipped file becomes a texture that is handed to the board found by match and owner. Failed
 * picture downloads fall back to shipped pictures, so a board or puzzle does not wait for good.
 */
#include "puzzle/WebMaster.h"

#include "core/SetupUI.h"
#include "puzzle/MatchContext.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleContext.h"
#include "puzzle/PuzzleJson.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <http/Escape.h>
#include <http/HttpClient.h>
#include <render/Image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using Mode = Korvel::GameManager::Mode;

// Empty when the world has no SetupUI; GetClearPicture tests for the same condition and takes the
// shipped picture instead.
std::string BackendUrl(const engine::World& world) {
    const SetupUI* setup = world.Shared<SetupUI>();
    return setup ? setup->oradelUrl : std::string();
}

// Shortens an address for log lines: "a/b.png" gives "b.png", and text without a slash comes back
// whole. The result views into the argument, which has to outlive it.
std::string_view LastSegment(std::string_view url) {
    const auto slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

// The shipped fallback picture decoded, or null (with a log line) when it cannot be read.
std::shared_ptr<const render::Image> LoadFallbackImage(const engine::World& world) {
    const auto path = world.resourceRoot() / puzzle::kFallbackImage;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, so the decoder is what reports it.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return std::make_shared<const render::Image>(render::DecodeImage(bytes));
    } catch (const render::ImageDecodeError& e) {
        engine::log::Error("fallback image {}: {}", path.string(), e.what());
        return nullptr;
    }
}

constexpr std::string_view kSchemeSeparator = "://";

// A picture address without a scheme names a shipped picture by its resource path. It comes from the
// server, so only a plain relative path into the shipped pictures that exists is taken; anything else
// gives the fallback picture.
std::string ShippedPicture(const engine::World& world, const std::string& path) {
    const std::filesystem::path relative(path);
    bool plain = path.starts_with(puzzle::kShippedPictureBase) && relative.is_relative() &&
                 path.find('\\') == std::string::npos;
    // Compares whole path parts: "a/../b" splits into "a", ".." and "b" and is turned down, while
    // a name such as "a..b" is one part and stays plain.
    for (const auto& part : relative)
        plain = plain && part != "..";
    std::error_code ec;
    if (plain && std::filesystem::is_regular_file(world.resourceRoot() / relative, ec))
        return path;
    engine::log::Warn("board image {}: not a shipped picture; the board takes {}", path,
                      puzzle::kFallbackImage);
    return std::string(puzzle::kFallbackImage);
}

}  // namespace

WebMaster* WebMaster::SharedInstance() {
    // Uses TryCurrent so that a call outside any current world gives null.
    engine::World* world = engine::World::TryCurrent();
    return world ? world->Shared<WebMaster>() : nullptr;
}

void WebMaster::Awake() {
    world().SetShared(this);
}

void WebMaster::OnDestroy() {
    world().ClearShared(this);
}

std::string_view WebMaster::ModeWord(Mode mode) {
    return Korvel::RulesOf(mode).configurationWord;
}

std::string WebMaster::ConfigurationUrl(const Match& match, std::int32_t prefabLimit,
                                        const std::optional<std::vector<std::int32_t>>& puzzles) const {
    const MatchContext* levels = puzzle::Levels(world());
    std::string url = http::JoinUrl(BackendUrl(world()), kConfigurationPath);
    // The match id follows kConfigurationPath directly, so that constant has to end where the id's
    // value begins. The later parameters bring their own "&".
    url += match.matchId;
    url += "&matchMode=";
    url += ModeWord(puzzle::LevelMode(world()));
    // The mode's piece limit always goes along, so the back-end never deals a puzzle larger than a seat
    // may play. Without level management there is no seat count to lower it by.
    const std::int32_t limit = levels ? std::min(prefabLimit, levels->ServerPvP()) : prefabLimit;
    url += "&prefabLimit=" + std::to_string(limit);
    // No list leaves the parameter out, whereas an empty list still sends "&puzzles=" with no
    // value. A list of 4 and 7 becomes "&puzzles=4,7".
    if (puzzles) {
        url += "&puzzles=";
        for (std::size_t i = 0; i < puzzles->size(); ++i) {
            if (i)
                url += ',';
            url += std::to_string((*puzzles)[i]);
        }
    }
    return url;
}

void WebMaster::LoadGameConfigurations(const Match& match, std::optional<std::vector<std::int32_t>> puzzles) {
    LoadGameConfigurations(match, kDefaultPrefabLimit, std::move(puzzles));
}

void WebMaster::LoadGameConfigurations(const Match& match, std::int32_t prefabLimit,
                                       std::optional<std::vector<std::int32_t>> puzzles) {
    // Set before the routine starts, so that the answer finds it. Each call replaces whatever
    // completion function was there.
    loadCompleteFunction = [this](Match m) { InitializeGame(std::move(m)); };
    StartRoutine(RequestConfiguration(ConfigurationUrl(match, prefabLimit, puzzles), match));
}

// The address and the match are taken by value because the routine outlives the call that started
// it.
engine::Task<> WebMaster::RequestConfiguration(std::string url, Match match) {
    const http::Response answer = co_await http::HttpClient::Of(world()).GetAsync(url);
    auto fail = [&](const std::string& why) {
        if (loadFailed)
            loadFailed(match, why);
        else
            engine::log::Error("{}: {}", LastSegment(url), why);
    };
    // An error status still carries a body, which is read like any other answer.
    if (answer.outcome != http::Outcome::Success && answer.outcome != http::Outcome::HttpError) {
        fail("Error: " + answer.error);
        co_return;
    }
    try {
        // The assignment happens only after parsing succeeds, so an unreadable answer leaves the
        // previous configuration and its generation as they were.
        puzzleConfigurations = puzzle::ReadPuzzleConfiguration(answer.body);
    } catch (const puzzle::DocumentError& e) {
        fail(std::string("not a puzzle configuration: ") + e.what());
        co_return;
    }
    // Marks picture downloads started for the previous configuration as outdated;
    // DownloadPuzzleTexture compares this number before it stores anything.
    ++configurationGeneration_;
    // The server goes on without downloading any puzzle picture. What follows this block runs only
    // where IsServer is false.
    if (IsServer()) {
        // Consumed in this same step, before another match's answer can replace it.
        if (loadCompleteFunction)
            loadCompleteFunction(std::move(match));
        co_return;
    }
    // Guards the front() below. A configuration without scenes never calls the completion
    // function; it leaves through exitGame if that is set.
    if (puzzleConfigurations.sceneInformation.empty()) {
        if (exitGame)
            exitGame();
        co_return;
    }
    // Only the pictures that are downloaded are waited for, so a scene whose puzzles carry their
    // pictures still completes.
    auto& puzzles = puzzleConfigurations.sceneInformation.front().puzzles;
    totalTexuresToLoad = static_cast<std::int32_t>(std::count_if(
        puzzles.begin(), puzzles.end(), [](const PuzzleInformation& p) { return p.remoteTexture; }));
    // Counts finished downloads upwards from 0, despite its name. Both counters are set before the
    // first download starts, because completion is detected by comparing them.
    remainingTexturesToLoad = 0;
    if (totalTexuresToLoad == 0) {
        if (loadCompleteFunction)
            loadCompleteFunction(std::move(match));
        co_return;
    }
    for (PuzzleInformation& p : puzzles) {
        if (p.remoteTexture)
            LoadPuzzleTexture(match, p, p.textureURL);
    }
}

void WebMaster::LoadPuzzleTexture(const Match& match, PuzzleInformation& p, std::string url) {
    const auto& scenes = puzzleConfigurations.sceneInformation;
    if (!scenes.empty()) {
        const auto& puzzles = scenes.front().puzzles;
        for (std::size_t i = 0; i < puzzles.size(); ++i) {
            // Matches by address, not by content, so p has to be the element inside the first
            // scene's list; an equal copy is logged as an error. The routine gets the index
            // because a reference would dangle once a new configuration replaces the list.
            if (&puzzles[i] == &p) {
                StartRoutine(DownloadPuzzleTexture(match, i, configurationGeneration_, std::move(url)));
                return;
            }
        }
    }
    engine::log::Error("LoadPuzzleTexture: {} is not a puzzle of the loaded configuration", p.puzzlePrefabId);
}

engine::Task<> WebMaster::DownloadPuzzleTexture(Match match, std::size_t puzzleIndex,
                                                std::uint64_t generation, std::string url) {
    http::ImageResponse answer = co_await http::HttpClient::Of(world()).GetImageAsync(url);
    std::shared_ptr<const render::Image> image;
    if (answer.ok()) {
        image = std::make_shared<const render::Image>(std::move(*answer.image));
    } else {
        // Any failure shows the fallback picture: play goes on without the download.
        engine::log::Error("{}: {} {}", LastSegment(url), http::OutcomeName(answer.response.outcome),
                           answer.response.error);
        // May be null if the shipped picture cannot be read either; the download is still counted
        // as finished.
        image = LoadFallbackImage(world());
    }
    // If generation 1's picture arrives when generation 2 is loaded, it is dropped: its index
    // could name another puzzle or lie past the end, where at() throws.
    if (generation == configurationGeneration_)
        puzzleConfigurations.sceneInformation.front().puzzles.at(puzzleIndex).texture = std::move(image);
    CountFinishedTexture(match);
}

void WebMaster::CountFinishedTexture(const Match& match) {
    ++remainingTexturesToLoad;
    // Tests for equality, so with a total of 3 the first two downloads do nothing and the third
    // completes the load.
    if (remainingTexturesToLoad == totalTexuresToLoad && loadCompleteFunction)
        loadCompleteFunction(match);
}

void WebMaster::GetPuzzleTexture(std::string url, const net::FixedString64& matchId, std::uint64_t ownerId) {
    totalTexuresToLoad = 1;
    // An address without a scheme is no download: it is checked as a shipped path and filled in a
    // frame later.
    if (url.find(kSchemeSeparator) == std::string::npos) {
        StartRoutine(FillWithShippedPicture(ShippedPicture(world(), url), matchId, ownerId));
        return;
    }
    http::Request request;
    request.url = std::move(url);
    StartRoutine(
        DownloadBoardTexture(std::move(request), matchId, ownerId, std::string(puzzle::kFallbackImage)));
}

void WebMaster::GetClearPicture(const std::string& boardPicture, const net::FixedString64& matchId,
                                std::uint64_t ownerId) {
    totalTexuresToLoad = 1;
    const SetupUI* setup = world().Shared<SetupUI>();
    // The clear picture is downloaded only when a back-end is configured and the board's own
    // picture has a full address. Boards with shipped pictures therefore get the shipped clear
    // picture without a request.
    if (!setup || setup->oradelUrl.empty() || boardPicture.find(kSchemeSeparator) == std::string::npos) {
        StartRoutine(FillWithShippedPicture(std::string(puzzle::kShippedClearImage), matchId, ownerId));
        return;
    }
    // The server's pieces are activated when their picture lands, so a back-end that hangs must not hold
    // the level up for longer than any other back-end request.
    http::Request request;
    request.url = http::JoinUrl(setup->oradelUrl, Puzzle::kClearImagePath);
    request.timeoutSeconds = setup->oradelTimeout;
    StartRoutine(
        DownloadBoardTexture(std::move(request), matchId, ownerId, std::string(puzzle::kShippedClearImage)));
}

// Remembers only the latest pair of match and outcome. Repeats in a row return false, but failures
// alternating between matches A and B count as first each time.
bool WebMaster::FirstPictureFailure(const net::FixedString64& matchId, http::Outcome outcome) {
    std::string failure = matchId.str() + " " + http::OutcomeName(outcome);
    if (failure == lastPictureFailure_)
        return false;
    lastPictureFailure_ = std::move(failure);
    return true;
}

engine::Task<> WebMaster::DownloadBoardTexture(http::Request request, net::FixedString64 matchId,
                                               std::uint64_t ownerId, std::string fallback) {
    // Copied before the request is moved into the call, since the log lines below still need it.
    const std::string url = request.url;
    http::ImageResponse answer = co_await http::HttpClient::Of(world()).GetImageAsync(std::move(request));
    render::Texture texture;
    if (answer.ok()) {
        texture.image = std::make_shared<const render::Image>(std::move(*answer.image));
    } else {
        const http::Outcome outcome = answer.response.outcome;
        if (FirstPictureFailure(matchId, outcome)) {
            engine::log::Warn("board image {} of match {}: {} {}; the boards take {}", LastSegment(url),
                              matchId.str(), http::OutcomeName(outcome), answer.response.error, fallback);
        } else {
            engine::log::Info("board image {} of match {}: {} again", LastSegment(url), matchId.str(),
                              http::OutcomeName(outcome));
        }
        // Leaves the image null and names the shipped file by path, the same form
        // FillWithShippedPicture hands over.
        texture.path = std::move(fallback);
    }
    // Looked up only now: the match may have ended and taken its boards while the download ran.
    MatchContext* levels = puzzle::Levels(world());
    if (Puzzle* board = levels ? levels->GetPuzzle(matchId, ObjectId{ownerId}) : nullptr)
        board->FillPuzzle(texture);
}

engine::Task<> WebMaster::FillWithShippedPicture(std::string path, net::FixedString64 matchId,
                                                 std::uint64_t ownerId) {
    // A frame later, as a download would be, so that the pieces spawned with the board are there.
    co_await engine::NextFrame();
    MatchContext* levels = puzzle::Levels(world());
    // If the match or its board went away during that frame, the picture is dropped silently.
    if (Puzzle* board = levels ? levels->GetPuzzle(matchId, ObjectId{ownerId}) : nullptr)
        board->FillPuzzle(render::Texture{nullptr, std::move(path)});
}

void WebMaster::InitializeGame(Match match) {
    // The match gets its own copy, so a later answer that overwrites puzzleConfigurations does not
    // change a match already under way.
    match.puzzleConfiguration = std::make_shared<PuzzleConfiguration>(puzzleConfigurations);
    if (loadLevel)
        loadLevel(std::move(match));
    else
        engine::log::Warn("configuration of match {} loaded, but no level loading is set up", match.matchId);
}

void WebMaster::SimpleMethod(const PuzzleDelegate& method, Match match) {
    // An unset delegate is skipped, and the match is then simply discarded.
    if (method)
        method(std::move(match));
}
