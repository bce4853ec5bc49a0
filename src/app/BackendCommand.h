#pragma once
// `puzzler backend request ACTION [NAME=VALUE]...`: the operators' access to the back-end. Posts one
// "block" request with the configured back-end address and protection key, the game server's
// credential when its key file is there, and prints the decrypted answer.

#include <engine/World.h>

#include <string>
#include <vector>

class SetupUI;

// Returns the process exit status: 0 answered, 1 no usable answer, 2 bad arguments or key file.
int RunBackendCommand(engine::World& world, SetupUI& setup, const std::vector<std::string>& args);
