#include "app/InputCommand.h"

#include <input/BindingOverrides.h>
#include <input/PuzzlerControls.h>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

constexpr const char* kUsage =
    "puzzler input: usage: puzzler input bindings | bind N|ID PATH | unbind N|ID | reset | asset | monitor";

int Usage() {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

void PrintBinding(const input::ActionAsset& asset, const input::BindingOverrides& overrides, size_t index) {
    const input::BindingDef& b = asset.maps[0].bindings[index];
    const std::string* override = overrides.Find(b.id);
    nlohmann::ordered_json line = {{"n", index + 1},
                                   {"id", b.id},
                                   {"action", b.action},
                                   {"path", override ? *override : b.path},
                                   {"default", b.path}};
    std::printf("%s\n", line.dump().c_str());
}

}  // namespace

int RunInputCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args) {
    if (args.empty())
        return Usage();
    const std::string& op = args[0];
    const size_t wanted = op == "bind" ? 3 : op == "unbind" ? 2 : 1;
    const bool known = op == "bindings" || op == "bind" || op == "unbind" || op == "reset" || op == "asset" ||
                       op == "monitor";
    if (!known || (op != "monitor" && args.size() != wanted))
        return Usage();
    if (op == "asset") {
        std::string_view text = input::PuzzlerControls::AssetText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (op == "monitor") {
        std::fprintf(stderr,
                     "puzzler input monitor: this build has no game window to read the devices from\n");
        return 1;
    }

    const auto& asset = *input::PuzzlerControls::SharedAsset();
    input::BindingOverrides overrides(dataDir / input::BindingOverrides::kFileName);
    overrides.Load(asset);
    if (op == "bindings") {
        for (size_t i = 0; i < asset.maps[0].bindings.size(); ++i)
            PrintBinding(asset, overrides, i);
        return 0;
    }
    if (op == "reset") {
        std::string error = overrides.Reset();
        if (!error.empty()) {
            std::fprintf(stderr, "puzzler input reset: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    int map = 0, binding = 0;
    if (!asset.FindBinding(args[1], map, binding)) {
        std::fprintf(stderr, "puzzler input %s: no binding is numbered or has the id \"%s\"\n", op.c_str(),
                     args[1].c_str());
        return 2;
    }
    const std::string path = op == "bind" ? args[2] : "";
    const input::BindingDef& def = asset.maps[map].bindings[binding];
    if (std::string why = input::CheckBindingPath(asset.maps[map], def, path); !why.empty()) {
        std::fprintf(stderr, "puzzler input %s: %s\n", op.c_str(), why.c_str());
        return 2;
    }
    if (std::string error = overrides.Bind(asset, args[1], path); !error.empty()) {
        std::fprintf(stderr, "puzzler input %s: %s\n", op.c_str(), error.c_str());
        return 1;
    }
    PrintBinding(asset, overrides, binding);
    return 0;
}
