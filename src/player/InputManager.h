#pragma once
// The input wiring of a player's root object: its own set of the game's actions, whose callbacks go to
// the controller of the avatar in use, by device type. Only the local player's root listens: the other
// players' roots in a client are there to be seen, and a game server has no local player at all, so
// neither builds a set. The map is enabled while the component is.

#include <engine/Event.h>
#include <net/NetworkComponent.h>

#include <memory>
#include <vector>

class PuzzlerController;
class Puzzlers;
namespace input {
class CallbackContext;
class PuzzlerControls;
}  // namespace input

namespace Korvel {

class InputManager : public net::NetworkComponent {
  public:
    InputManager();
    ~InputManager() override;

    // The set of actions of the local player's root; null on every other root.
    input::PuzzlerControls* controls() const { return controls_.get(); }
    // The controller the actions drive: the XR avatar's on XR, else the desktop/phone avatar's.
    PuzzlerController* puzzlerController() const;

    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void Wire();
    // Attaches `handler` to the phases of the action, each call finding the controller anew.
    template <class Handler>
    void On(const char* action, std::initializer_list<int> phases, Handler handler);

    std::unique_ptr<input::PuzzlerControls> controls_;
    std::vector<engine::Subscription> subscriptions_;
};

}  // namespace Korvel
