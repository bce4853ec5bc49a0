#pragma once
// `puzzler input ...`: the player's remapped bindings from the command line, and the embedded actions
// asset. Works on the bindings file of the persistent data folder; starts no window and no SDL.

#include <filesystem>
#include <string>
#include <vector>

// Runs one operation and returns the process exit status: 0 done, 1 failed (the file could not be
// written, the window is missing), 2 bad usage or a binding or path that is refused.
int RunInputCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args);
