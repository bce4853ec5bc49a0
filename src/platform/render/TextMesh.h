#pragma once
// Text standing in the 3D scene as data: its characters, their height in world units and colour. The
// text lies in the object's local x-y plane, centred on the object, read from its -z side (facing a
// camera that looks along +z). The window's renderer draws it from a font atlas.

#include <engine/Component.h>
#include <engine/Math.h>

#include <string>

namespace render {

class TextMesh : public engine::Component {
  public:
    static constexpr float kDefaultCharacterSize = 1.5f;

    std::string text;  // printable ASCII; other bytes are skipped
    float characterSize = kDefaultCharacterSize;
    engine::Color color = engine::Color::white();
};

}  // namespace render
