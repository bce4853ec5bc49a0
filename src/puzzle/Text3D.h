#pragma once
// 3D text in the room (a board's score): the text, its size and colour, drawn where a window exists.

#include <render/TextMesh.h>

class Text3D : public render::TextMesh {};
