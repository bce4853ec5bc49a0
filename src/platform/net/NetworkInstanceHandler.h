#pragma once
// Makes and disposes of the instances of one object template on behalf of the layer (an object pool,
// for example). Registered per template name with the NetworkManager; without one the layer
// instantiates the template itself and destroys the object.

#include <engine/Math.h>

#include <cstdint>

namespace net {

class NetworkObject;

class NetworkInstanceHandler {
  public:
    virtual ~NetworkInstanceHandler() = default;
    // Called on a client when the server spawns an instance of the template. The layer then places the
    // object as the server has it, whatever the handler did with position and rotation. Null refuses.
    virtual NetworkObject* Instantiate(std::uint64_t ownerClientId, engine::Vector3 position,
                                       engine::Quaternion rotation) = 0;
    // Called on any peer when the layer disposes of a despawned instance.
    virtual void Destroy(NetworkObject& object) = 0;
};

}  // namespace net
