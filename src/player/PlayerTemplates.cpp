#include "player/PlayerTemplates.h"

#include "player/AgentModel.h"
#include "player/InputManager.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerAgent.h"
#include "player/PuzzlerController.h"
#include "player/PuzzlerHand.h"
#include "player/Puzzlers.h"
#include "puzzle/PoolTemplates.h"

#include <agents/BehaviorParameters.h>

#include <engine/GameObject.h>
#include <engine/Template.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <net/NetworkObject.h>
#include <render/Camera.h>
#include <render/LineRenderer.h>
#include <xr/TrackedPoseDriver.h>

#include <map>
#include <string>
#include <string_view>

namespace {

// Where a player's eye sits from the avatar.
constexpr engine::Vector3 kCameraOffset{0, 0, -kAvatarViewDistance};
// The pointer line of the XR hand, in world units.
constexpr float kPointerLineWidth = 0.02f;

// An avatar child, inactive until its root chooses it.
engine::GameObject& Avatar(engine::GameObject& root, const char* name, bool human,
                           const AvatarDressing& dress, const agents::BehaviorParameters& behavior) {
    engine::GameObject& avatar = root.world().CreateObject(name);
    avatar.SetActive(false);
    avatar.transform().SetParent(&root.transform(), false);
    auto& controller = avatar.AddComponent<PuzzlerController>();
    controller.isAgent = !human;
    if (!human)
        avatar.AddComponent<PuzzlerAgent>().behavior = behavior;
    if (human) {
        if (dress)
            controller.avatarCanvas = dress(avatar);
        engine::GameObject& camera = root.world().CreateObject("Main Camera");
        camera.SetTag(Puzzlers::kMainCameraTag);
        camera.transform().SetParent(&avatar.transform(), false);
        camera.transform().SetLocalPosition(kCameraOffset);
        camera.AddComponent<render::Camera>();
    }
    return avatar;
}

// The XR avatar is the room the headset tracks in: it stands where the desktop avatar's eye is, its camera
// follows the head and its two hands the controllers.
void DressXrAvatar(engine::GameObject& avatar) {
    avatar.transform().SetLocalPosition(kCameraOffset);
    auto& controller = *avatar.GetComponent<PuzzlerController>();
    for (engine::Transform* child : avatar.transform().children()) {
        if (child->gameObject().CompareTag(Puzzlers::kMainCameraTag)) {
            child->SetLocalPosition(engine::Vector3::zero());
            child->gameObject().AddComponent<xr::TrackedPoseDriver>().source =
                xr::TrackedPoseDriver::Source::Head;
        }
    }
    for (Korvel::PreferredController side :
         {Korvel::PreferredController::LEFT, Korvel::PreferredController::RIGHT}) {
        const bool left = side == Korvel::PreferredController::LEFT;
        engine::GameObject& o = avatar.world().CreateObject(left ? "LeftHand" : "RightHand");
        o.transform().SetParent(&avatar.transform(), false);
        o.AddComponent<xr::TrackedPoseDriver>().source =
            left ? xr::TrackedPoseDriver::Source::LeftHand : xr::TrackedPoseDriver::Source::RightHand;
        o.AddComponent<render::LineRenderer>().width = kPointerLineWidth;
        auto& hand = o.AddComponent<PuzzlerHand>();
        hand.controller = side;
        (left ? controller.leftHand : controller.rightHand) = &hand;
    }
    // The right hand points unless the player is left-handed (the input manager decides).
    controller.puzzlerHand = controller.rightHand;
}

// The avatar most often used comes first, for look-ups that take the first controller of the root.
void BuildRoot(engine::GameObject& o, bool agent, const AvatarDressing& dress,
               const agents::BehaviorParameters& behavior) {
    o.SetTag(std::string(agent ? pooled::kAgentsTag : pooled::kPuzzlerTag));
    o.AddComponent<net::NetworkObject>();
    auto& root = o.AddComponent<Puzzlers>();
    root.isAgent = agent;
    o.AddComponent<PuzzlePieceSelectors>();
    if (agent) {
        root.agentPrefab = &Avatar(o, "AgentPrefab", false, dress, behavior);
        root.playerPrefab = &Avatar(o, "PlayerPrefab", true, dress, behavior);
    } else {
        root.playerPrefab = &Avatar(o, "PlayerPrefab", true, dress, behavior);
        root.agentPrefab = &Avatar(o, "AgentPrefab", false, dress, behavior);
    }
    root.XRPrefab = &Avatar(o, kXrAvatarName, true, dress, behavior);
    DressXrAvatar(*root.XRPrefab);
    // Last among the networked components, so that those before keep their places on the wire.
    if (!agent)
        o.AddComponent<Korvel::InputManager>();
}

}  // namespace

std::vector<const engine::Template*> RegisterPlayerTemplates(engine::World& world, AvatarDressing dress) {
    auto& t = world.templates();
    const auto behaviors = AgentBehaviors(world);
    std::vector<const engine::Template*> out;
    for (std::string_view name :
         {pooled::kPlayersTemplate, pooled::kAgentsTemplate, pooled::kTrainingAgentTemplate}) {
        const bool agent = name != pooled::kPlayersTemplate;
        auto it = behaviors.find(std::string(name));
        const agents::BehaviorParameters behavior =
            it == behaviors.end() ? agents::BehaviorParameters{} : it->second;
        out.push_back(&t.Register(std::string(name), [dress, agent, behavior](engine::GameObject& o) {
            BuildRoot(o, agent, dress, behavior);
        }));
    }
    return out;
}
