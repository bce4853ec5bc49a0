#pragma once
// Column-major 4x4 matrices as OpenGL takes them, built from the engine's transforms. The engine's space
// is left-handed (x right, y up, z forward), which is also the handedness of OpenGL's clip space, so
// the view and projection keep z pointing away from the viewer.

#include <engine/Math.h>

#include <array>
#include <cmath>

namespace render {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += at(i, k) * o.at(k, j);
                r.at(i, j) = s;
            }
        }
        return r;
    }

    static Mat4 Rotation(engine::Quaternion q) {
        Mat4 r;
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        r.at(0, 0) = 1 - 2 * (y * y + z * z);
        r.at(0, 1) = 2 * (x * y - z * w);
        r.at(0, 2) = 2 * (x * z + y * w);
        r.at(1, 0) = 2 * (x * y + z * w);
        r.at(1, 1) = 1 - 2 * (x * x + z * z);
        r.at(1, 2) = 2 * (y * z - x * w);
        r.at(2, 0) = 2 * (x * z - y * w);
        r.at(2, 1) = 2 * (y * z + x * w);
        r.at(2, 2) = 1 - 2 * (x * x + y * y);
        return r;
    }

    static Mat4 Translation(engine::Vector3 t) {
        Mat4 r;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }

    static Mat4 Scale(engine::Vector3 s) {
        Mat4 r;
        r.at(0, 0) = s.x;
        r.at(1, 1) = s.y;
        r.at(2, 2) = s.z;
        return r;
    }

    static Mat4 TRS(engine::Vector3 t, engine::Quaternion q, engine::Vector3 s) {
        return Translation(t) * Rotation(q) * Scale(s);
    }

    // World to camera: the inverse of the camera's position and rotation (its scale is ignored).
    static Mat4 View(engine::Vector3 position, engine::Quaternion rotation) {
        return Rotation(rotation.inverse()) * Translation(position * -1.0f);
    }

    // Perspective with z forward: z = near maps to depth -1, z = far to +1.
    static Mat4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
        constexpr float kPi = 3.14159265358979f;
        const float f = 1.0f / std::tan(fovYDegrees * kPi / 360.0f);
        Mat4 r;
        r.m.fill(0);
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        r.at(2, 2) = (farZ + nearZ) / (farZ - nearZ);
        r.at(2, 3) = -2 * farZ * nearZ / (farZ - nearZ);
        r.at(3, 2) = 1;
        return r;
    }
};

}  // namespace render
