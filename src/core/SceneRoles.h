#pragma once
// What each scene does for the connections and the player of its process: how a game server, a lobby or a
// shop admits a client and follows it, and what a local game scene does once loaded. The app registers
// one role per scene name; start-up keeps the checks every scene shares (payload, access key) and asks the
// active scene's role for the rest, so core knows no role's managers.

#include "core/Message.h"
#include "core/NetworkPort.h"

#include <engine/World.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct SceneRole {
    // A client whose payload passed the common checks (refusal empty) or did not (refusal says why);
    // answers through `respond`, now or later.
    using Approve =
        std::function<void(std::uint64_t clientId, const Message& payload, const std::string& refusal,
                           std::function<void(ApprovalResponse)> respond)>;
    Approve approve;
    std::function<void(std::uint64_t clientId)> connected;     // on the server side
    std::function<void(std::uint64_t clientId)> disconnected;  // on the server side
    std::function<void()> loaded;                              // the scene loaded in the player's process
};

class SceneRoles {
  public:
    static SceneRoles& Of(engine::World& world) { return world.Local<SceneRoles>(); }
    void Register(const std::string& scene, SceneRole role) { roles_[scene] = std::move(role); }
    const SceneRole* Find(const std::string& scene) const {
        auto it = roles_.find(scene);
        return it == roles_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, SceneRole> roles_;
};
