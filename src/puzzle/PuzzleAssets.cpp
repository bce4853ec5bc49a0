/*
 * Turns asset ids into relative file paths and reads the JSON assets under a resource root. The
 * path builders pass every id through one check that throws on a bad one. The loaders join a path
 * to the root and hand it, with a matching reader, to a shared template that turns a missing or
 * unreadable asset into an empty result. No state is kept between calls, so they can come in any
 * order.
 */
#include "puzzle/PuzzleAssets.h"

#include "puzzle/PuzzleJson.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>

#include <stdexcept>

namespace puzzle {
namespace {

bool IsIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Returns the same view it was given, so the caller's text must outlive the result.
std::string_view Checked(std::string_view id) {
    if (!IsValidAssetId(id))
        throw std::invalid_argument("not an asset id: \"" + std::string(id) + "\"");
    return id;
}

template <class T, class ReadFn>
std::optional<T> LoadJsonAsset(const std::filesystem::path& file, ReadFn read) {
    // Reading and parsing share this block, so a std::exception from either is logged and becomes
    // nullopt.
    try {
        auto text = engine::ReadWholeFile(file);
        if (!text)
            return std::nullopt;
        return read(*text);
    } catch (const std::exception& e) {
        engine::log::Error("asset {} not loaded: {}", file.string(), e.what());
        return std::nullopt;
    }
}

}  // namespace

bool IsValidAssetId(std::string_view id) {
    // The empty test must precede front(), which is undefined on an empty view. Refusing a leading
    // dot rules out "..", while "a..b" passes and, having no slash, stays a single path component.
    if (id.empty() || id.size() > kMaxIdBytes || id.front() == '.')
        return false;
    for (char c : id) {
        if (!IsIdCharacter(c))
            return false;
    }
    return true;
}

std::string BoardTemplatePath(std::string_view puzzlePrefabId) {
    return std::string(kBoardTemplateFolder) + std::string(Checked(puzzlePrefabId)) +
           std::string(kAssetExtension);
}

std::string PuzzScriptablePath(std::string_view puzzlePrefabId) {
    return std::string(kPuzzFolder) + std::string(Checked(puzzlePrefabId)) + std::string(kAssetExtension);
}

std::string PieceMeshPath(std::string_view puzzlePrefabId, std::string_view piecePrefabId) {
    return std::string(kMeshFolder) + std::string(Checked(puzzlePrefabId)) + "/" +
           std::string(Checked(piecePrefabId)) + std::string(kMeshExtension);
}

std::string AudioClipPath(std::string_view audioClipId) {
    return std::string(kAudioClipFolder) + std::string(Checked(audioClipId)) + std::string(kAudioExtension);
}

std::optional<PuzzScriptable> LoadPuzzScriptable(const std::filesystem::path& resourceRoot,
                                                 std::string_view puzzlePrefabId) {
    // Tested up front because the path below is built before LoadJsonAsset enters its try block,
    // so a throw from Checked would reach the caller.
    if (!IsValidAssetId(puzzlePrefabId)) {
        engine::log::Error("puzzle asset not loaded: \"{}\" is not a puzzle id", puzzlePrefabId);
        return std::nullopt;
    }
    return LoadJsonAsset<PuzzScriptable>(resourceRoot / PuzzScriptablePath(puzzlePrefabId),
                                         [](const std::string& t) { return ReadPuzzScriptable(t); });
}

std::optional<PuzzScriptable> LoadPointTable(const std::filesystem::path& resourceRoot) {
    return LoadJsonAsset<PuzzScriptable>(resourceRoot / kPointTable,
                                         [](const std::string& t) { return ReadPuzzScriptable(t); });
}

std::optional<PuzzleAudioInformation> LoadAudioSet(const std::filesystem::path& resourceRoot) {
    return LoadJsonAsset<PuzzleAudioInformation>(
        resourceRoot / kAudioSet, [](const std::string& t) { return ReadPuzzleAudioInformation(t); });
}

}  // namespace puzzle
