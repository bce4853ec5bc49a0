#pragma once
// The room's environment object, kept across scene loads: the first one stays, and a later scene's own
// copy removes itself.

#include <engine/Component.h>

class Environment : public engine::Component {
  public:
    // The instance that survives, per World; null before the first.
    static Environment* environment();

    void Awake() override;
    void OnDestroy() override;
};
