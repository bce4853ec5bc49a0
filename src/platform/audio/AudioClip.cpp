/*
 * Resolves audio paths to shared clips, trying the world's cache of found and missing paths before
 * the disk, so repeated requests share one clip.
 */
#include <audio/AudioClip.h>

#include <engine/Log.h>

#include <map>
#include <set>

namespace audio {
namespace {

struct ClipCache {
    std::map<std::string, SharedClip> clips;
    std::set<std::string> missing;
};

}  // namespace

SharedClip LoadClip(engine::World& world, const std::string& path) {
    ClipCache& cache = world.Local<ClipCache>();
    if (auto it = cache.clips.find(path); it != cache.clips.end())
        return it->second;
    if (cache.missing.count(path))
        return nullptr;
    std::error_code ec;
    const std::filesystem::path file = world.Resource(path);
    if (!std::filesystem::is_regular_file(file, ec)) {
        engine::log::Error("audio clip {} not found at {}", path, file.string());
        // Remembering the failure limits the log to one error per path; a file added later is not
        // noticed while this cache lives.
        cache.missing.insert(path);
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>(AudioClip{path, file});
    cache.clips.emplace(path, clip);
    return clip;
}

}  // namespace audio
