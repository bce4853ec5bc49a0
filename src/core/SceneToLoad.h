#pragma once
// The roles of the executable; each has a scene of the same name.

#include <cstdint>
#include <optional>
#include <string_view>

enum class SceneToLoad : std::int32_t {
    Host = 0,
    Server = 1,
    Client = 2,
    Menu = 3,
    Trainee = 4,
    Lobby = 5,
    Shop = 6
};

std::string_view ToString(SceneToLoad scene);
std::optional<SceneToLoad> ParseSceneToLoad(std::string_view text);
