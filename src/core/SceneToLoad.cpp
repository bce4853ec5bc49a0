/*
 * Converts SceneToLoad values to text and back through one table, so both directions share the
 * same names; a new role needs a row here as well as its enum value.
 */
#include "core/SceneToLoad.h"

#include "core/EnumNames.h"

namespace {
constexpr core::EnumName<SceneToLoad> kScenes[] = {
    {SceneToLoad::Host, "Host"}, {SceneToLoad::Server, "Server"},   {SceneToLoad::Client, "Client"},
    {SceneToLoad::Menu, "Menu"}, {SceneToLoad::Trainee, "Trainee"}, {SceneToLoad::Lobby, "Lobby"},
    {SceneToLoad::Shop, "Shop"},
};
}  // namespace

std::string_view ToString(SceneToLoad scene) {
    return core::NameOf<SceneToLoad>(kScenes, scene);
}
std::optional<SceneToLoad> ParseSceneToLoad(std::string_view text) {
    return core::ParseEnum<SceneToLoad>(kScenes, text);
}
