#pragma once
// The value of one control or action: a button or axis (one float), or a 2D or 3D vector. Screen
// vectors grow to the right and up, whatever the device reports.

#include <engine/Math.h>

#include <array>
#include <cmath>
#include <string_view>

namespace input {

enum class ControlType { Button, Axis, Vector2, Vector3 };

std::string_view ToString(ControlType type);

struct InputValue {
    ControlType type = ControlType::Button;
    std::array<float, 3> v{};

    static InputValue Float(float f, ControlType t = ControlType::Axis) { return {t, {f, 0, 0}}; }
    static InputValue Vec2(float x, float y) { return {ControlType::Vector2, {x, y, 0}}; }
    static InputValue Vec3(float x, float y, float z) { return {ControlType::Vector3, {x, y, z}}; }
    static InputValue Zero(ControlType t) { return {t, {}}; }

    int Dimensions() const { return type == ControlType::Vector3 ? 3 : type == ControlType::Vector2 ? 2 : 1; }
    // How far the control is actuated: the absolute value of a float, the length of a vector.
    float Magnitude() const {
        return type == ControlType::Vector3   ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
               : type == ControlType::Vector2 ? std::sqrt(v[0] * v[0] + v[1] * v[1])
                                              : std::fabs(v[0]);
    }
    bool IsZero() const { return v[0] == 0 && v[1] == 0 && v[2] == 0; }
    bool operator==(const InputValue& o) const { return type == o.type && v == o.v; }
};

}  // namespace input
