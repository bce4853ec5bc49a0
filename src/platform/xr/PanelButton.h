#pragma once
// A button of a panel that stands in the room: a tracked controller's ray that meets its collider (on the
// "UI" layer) presses it. The panel that owns it sets what a press does.

#include <engine/Component.h>
#include <engine/Event.h>

#include <string>

namespace xr {

class PanelButton : public engine::Component {
  public:
    std::string label;
    engine::Event<> clicked;
    int clicks = 0;  // presses so far

    void Click() {
        ++clicks;
        clicked.Invoke();
    }
};

}  // namespace xr
