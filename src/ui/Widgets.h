#pragma once
// What a canvas control is in every role: its state. A window draws these; headless roles and tests read
// them.

#include <string>

namespace ui {

struct Panel {
    bool shown = false;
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

}  // namespace ui
