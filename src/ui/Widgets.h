#pragma once
// What a canvas control is in every role: its state. A window draws these; headless roles and tests read
// them.

#include <string>

namespace ui {

struct Panel {
    bool shown = false;
    float alpha = 1.0f;  // 0 transparent .. 1 opaque, for fades
    void Show() { shown = true; }
    void Hide() { shown = false; }
    void SetActive(bool active) { shown = active; }
};

struct Text : Panel {
    std::string text;
};

struct Button : Panel {
    std::string label;
    bool interactable = true;
};

// value in 0..1
struct Slider : Panel {
    float value = 0.0f;
};

// A panel that holds a slider (the options panel's speed setting).
struct SliderPanel : Panel {
    Slider slider;
};

// The control that has the keyboard and gamepad focus of this World's canvases, or null.
struct EventSystem {
    const Panel* currentSelected = nullptr;
};
EventSystem& CurrentEventSystem();

}  // namespace ui
