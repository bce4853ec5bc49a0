#pragma once
// A preset start pose of the player's camera rig; the last enabled preset of a list wins.

#include <engine/Math.h>

struct PlayerPositionScriptable {
    engine::Vector3 position;
    engine::Quaternion rotation;
    bool enabled = false;
};
