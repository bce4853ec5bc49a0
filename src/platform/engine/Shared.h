#pragma once
// The shared-instance rule of the game's manager components: the first instance in a World becomes the
// shared one; a later duplicate destroys its own object.

#include <engine/World.h>

namespace engine {

// Call from Awake. True when `self` is (now) the World's shared T.
template <class T>
bool ClaimShared(T& self, bool destroyDuplicateObject = true) {
    World& w = self.world();
    T* current = w.template Shared<T>();
    if (current && current != &self) {
        if (destroyDuplicateObject)
            w.Destroy(self.gameObject());
        return false;
    }
    w.SetShared(&self);
    return true;
}

// Call from OnDestroy.
template <class T>
void ReleaseShared(T& self) {
    self.world().ClearShared(&self);
}

}  // namespace engine
