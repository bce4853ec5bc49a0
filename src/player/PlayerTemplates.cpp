#include "player/PlayerTemplates.h"

#include "player/AgentSteering.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "server/PoolTemplates.h"
#include "ui/AvatarCanvas.h"

#include <engine/GameObject.h>
#include <engine/Template.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <net/NetworkObject.h>

#include <string>

namespace {

// An avatar child, inactive until its root chooses it.
engine::GameObject& Avatar(engine::GameObject& root, const char* name, bool human) {
    engine::GameObject& avatar = root.world().CreateObject(name);
    avatar.SetActive(false);
    avatar.transform().SetParent(&root.transform(), false);
    auto& controller = avatar.AddComponent<PuzzlerController>();
    controller.isAgent = !human;
    if (!human)
        avatar.AddComponent<AgentSteering>();
    if (human) {
        ui::AddCanvas(avatar);
        engine::GameObject& camera = root.world().CreateObject("Main Camera");
        camera.SetTag(Puzzlers::kMainCameraTag);
        camera.transform().SetParent(&avatar.transform(), false);
    }
    return avatar;
}

// The avatar most often used comes first, for look-ups that take the first controller of the root.
void BuildRoot(engine::GameObject& o, bool agent) {
    o.SetTag(std::string(agent ? server::kAgentsTag : server::kPuzzlerTag));
    o.AddComponent<net::NetworkObject>();
    auto& root = o.AddComponent<Puzzlers>();
    root.isAgent = agent;
    o.AddComponent<PuzzlePieceSelectors>();
    if (agent) {
        root.agentPrefab = &Avatar(o, "AgentPrefab", false);
        root.playerPrefab = &Avatar(o, "PlayerPrefab", true);
    } else {
        root.playerPrefab = &Avatar(o, "PlayerPrefab", true);
        root.agentPrefab = &Avatar(o, "AgentPrefab", false);
    }
    root.XRPrefab = &Avatar(o, "XRPrefab", true);
}

}  // namespace

std::vector<const engine::Template*> RegisterPlayerTemplates(engine::World& world) {
    auto& t = world.templates();
    return {
        &t.Register(std::string(server::kPlayersTemplate),
                    [](engine::GameObject& o) { BuildRoot(o, false); }),
        &t.Register(std::string(server::kAgentsTemplate), [](engine::GameObject& o) { BuildRoot(o, true); }),
        &t.Register(std::string(server::kTrainingAgentTemplate),
                    [](engine::GameObject& o) { BuildRoot(o, true); })};
}
