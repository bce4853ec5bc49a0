#pragma once
// `puzzler chain ...`: the operators' access to the contract operations that the game itself never calls,
// with the configured node, contracts and game account.

#include <engine/World.h>

#include <string>
#include <vector>

class SetupUI;

// Runs one operation and returns the process exit status: 0 done, 1 failed, 2 bad arguments.
int RunChainCommand(engine::World& world, SetupUI& setup, const std::vector<std::string>& args);
