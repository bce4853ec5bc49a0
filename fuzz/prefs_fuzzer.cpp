// libFuzzer target for the preferences file, which any program or person may have written. Any content
// must load (a damaged file is put aside and the preferences start empty), and what loaded must save and
// load again with a new value kept.

#include <engine/Log.h>
#include <engine/Prefs.h>
#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A folder of this process's own, removed when the run ends.
const std::filesystem::path& Folder() {
    engine::log::SetLevel(engine::log::Level::Off);
    return fuzz_support::ScratchFolder("prefs-fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = Folder() / "prefs.json";
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    {
        engine::Prefs prefs(file);
        prefs.GetInt("volume");
        prefs.GetFloat("volume");
        prefs.GetString("name");
        prefs.SetInt("fuzz", 7);
    }
    engine::Prefs again(file);
    if (again.GetInt("fuzz") != 7)
        std::abort();
    return 0;
}
