#pragma once
// Where the authored assets of a puzzle live, relative to the resource root (the data/ folder), and
// their loaders. Ids come from documents of the back-end, so an id that is not a plain file name is
// refused before it reaches a path.

#include "puzzle/PuzzLayout.h"
#include "puzzle/PuzzleAudioInformation.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace puzzle {

// Ids travel in 32-byte replicated strings, whose usable length is 29 bytes.
constexpr std::size_t kMaxIdBytes = 32 - 3;

constexpr std::string_view kBoardTemplateFolder = "GameObjects/Puzzles/";
constexpr std::string_view kPuzzFolder = "GameObjects/Puzz/";
constexpr std::string_view kMeshFolder = "Meshes/";
constexpr std::string_view kAudioClipFolder = "AudioClips/Puzzles/";
constexpr std::string_view kFallbackImage = "Textures/default.png";
// The shipped copy of the clear picture that the back-end serves; a dedicated server's boards take it when
// the back-end gives none.
constexpr std::string_view kShippedClearImage = "backend/assets/images/clear.png";
// Where the shipped puzzles' pictures lie in every installation, as the start of a picture address that
// is a resource path rather than a URL: a match on the shipped puzzles whose back-end is out of reach
// names its pictures so.
constexpr std::string_view kShippedPictureBase = "backend/";
// The shared point table (a PuzzScriptable whose pieces give each piece id its points) and the audio
// set that level management plays.
constexpr std::string_view kPointTable = "GameObjects/puzzlePoints.json";
constexpr std::string_view kAudioSet = "GameObjects/PuzzleAudioInformation.json";
constexpr std::string_view kMenuMusic = "AudioClips/menu_music.wav";

constexpr std::string_view kAssetExtension = ".json";
constexpr std::string_view kMeshExtension = ".mesh";
constexpr std::string_view kAudioExtension = ".wav";

// 1 to 29 bytes of letters, digits, "_", "-" and "." that do not start with ".".
bool IsValidAssetId(std::string_view id);

// Relative file paths; each throws std::invalid_argument for an id that IsValidAssetId refuses.
std::string BoardTemplatePath(std::string_view puzzlePrefabId);
std::string PuzzScriptablePath(std::string_view puzzlePrefabId);
std::string PieceMeshPath(std::string_view puzzlePrefabId, std::string_view piecePrefabId);
std::string AudioClipPath(std::string_view audioClipId);

// The asset, or nothing when it is missing. A refused id or a damaged file also gives nothing, with an
// error line in the log.
std::optional<PuzzScriptable> LoadPuzzScriptable(const std::filesystem::path& resourceRoot,
                                                 std::string_view puzzlePrefabId);
std::optional<PuzzScriptable> LoadPointTable(const std::filesystem::path& resourceRoot);
std::optional<PuzzleAudioInformation> LoadAudioSet(const std::filesystem::path& resourceRoot);

}  // namespace puzzle
