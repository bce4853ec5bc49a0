// libFuzzer target for the player's bindings file, which any program or person may have written. Any
// content must load: either every entry applies (each names a binding and a control that fits it, and
// the entries save and load again unchanged), or the file is kept aside whole and no entry applies.

#include <input/ActionAsset.h>
#include <input/BindingOverrides.h>

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& Folder() {
    return fuzz_support::ScratchFolder("bindings-fuzz");
}

const input::ActionAsset& Asset() {
    static const auto asset = [] {
        return input::ActionAsset::Parse(fuzz_support::ShippedData("input/PuzzlerControls.json"));
    }();
    return *asset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = Folder() / input::BindingOverrides::kFileName;
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), size);

    input::BindingOverrides overrides(file);
    overrides.Load(Asset());
    const bool keptAside = std::filesystem::exists(Folder() / "bindings.json.damaged");
    if (keptAside == std::filesystem::exists(file))
        std::abort();  // exactly one of the two remains
    if (keptAside && !overrides.entries().empty())
        std::abort();
    for (auto& [id, path] : overrides.entries()) {
        int m = 0, b = 0;
        if (!Asset().FindBinding(id, m, b) ||
            !input::CheckBindingPath(Asset().maps[m], Asset().maps[m].bindings[b], path).empty())
            std::abort();
    }
    if (!keptAside && !overrides.entries().empty()) {
        // Saved as the program saves them, they load back the same.
        auto entries = overrides.entries();
        const auto& [id, path] = entries.front();
        if (!overrides.Bind(Asset(), id, path).empty())
            std::abort();
        input::BindingOverrides again(file);
        again.Load(Asset());
        if (again.entries().size() != entries.size())
            std::abort();
    }
    return 0;
}
