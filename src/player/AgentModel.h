#pragma once
// The policy model of a game process's agents, loaded once at start: every agent behaviour of the agent
// templates then decides with it, one forward pass per fixed step for all agents due a decision.

#include <agents/BehaviorParameters.h>

#include <engine/World.h>

#include <map>
#include <string>

// The behaviour of each agent template, from data/agents/behaviors.json; without the file, or with one
// that cannot be used (refused in the log), the agents keep the defaults.
std::map<std::string, agents::BehaviorParameters> AgentBehaviors(engine::World& world);

// Loads `setting` (a path under the data folder, or absolute; empty keeps the heuristic) and logs
// "Agent model loaded: " and the path, or "Agent model refused: " with the path and the reason, in which
// case the agents play their heuristic. Returns whether a model was installed.
bool LoadAgentModel(engine::World& world, const std::string& setting);
