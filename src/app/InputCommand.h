#pragma once
// `puzzler input ...`: the player's remapped bindings from the command line, and the embedded actions
// asset. Works on the bindings file of the persistent data folder; starts no window and no SDL, except
// `monitor`, which opens a window and prints each callback of the game's actions as a JSON line.

#include <filesystem>
#include <string>
#include <vector>

// Runs one operation and returns the process exit status: 0 done, 1 failed (the file could not be
// written, the window is missing), 2 bad usage or a binding or path that is refused.
int RunInputCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args);

namespace engine {
class World;
}
// The same, with the World whose window `monitor` opens (its data folder holds the bindings).
int RunInputCommand(engine::World& world, const std::vector<std::string>& args);
