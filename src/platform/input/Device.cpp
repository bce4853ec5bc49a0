/*
 * Builds a device's controls from its layout, all at zero, and looks them up by name.
 */
#include <input/Device.h>

namespace input {

std::string Control::Path() const {
    std::string s = "<" + device->layout().name + ">";
    if (!device->usage().empty())
        s += "{" + device->usage() + "}";
    return s + "/" + def->name;
}

Device::Device(int id, const Layout& layout, std::string usage, std::string name)
    : id_(id), layout_(&layout), usage_(std::move(usage)), name_(std::move(name)) {
    for (const LayoutControl* c : LayoutControls(layout)) {
        Control control;
        // Each control points back at its device, which Path() relies on, so a Device must stay at
        // one address; its copying is disabled.
        control.device = this;
        control.def = c;
        control.value = control.pending = InputValue::Zero(c->type);
        controls_.push_back(control);
    }
}

Control* Device::Find(std::string_view controlName) {
    for (auto& c : controls_) {
        if (NamesEqual(c.def->name, controlName))
            return &c;
    }
    return nullptr;
}

}  // namespace input
