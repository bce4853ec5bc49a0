/*
 * Keeps the focus state in World-local storage, so each World has its own.
 */
#include "ui/Widgets.h"

#include <engine/World.h>

namespace ui {

EventSystem& CurrentEventSystem() {
    return engine::World::Current().Local<EventSystem>();
}

}  // namespace ui
