#pragma once
// A line through points in world space as data (a pointer ray, say): its width in world units and colour.
// The window's renderer draws it as a flat band that faces the camera.

#include <engine/Component.h>
#include <engine/Math.h>

#include <vector>

namespace render {

class LineRenderer : public engine::Component {
  public:
    static constexpr float kDefaultWidth = 0.05f;

    std::vector<engine::Vector3> positions;
    float width = kDefaultWidth;
    engine::Color color = engine::Color::white();
};

}  // namespace render
