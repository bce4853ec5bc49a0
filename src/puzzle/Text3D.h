#pragma once
// Stand-in for 3D text in the room (a board's score): the text and whether it shows.

#include <engine/Component.h>

#include <string>

class Text3D : public engine::Component {
  public:
    std::string text;
};
