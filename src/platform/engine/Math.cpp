/*
 * Builds, blends and decomposes rotations. AngleAxis makes a quaternion from degrees, Euler
 * multiplies three of them, and eulerAngles takes such a product apart again. Rotating a vector
 * and measuring Angle expect unit quaternions, while Nlerp and eulerAngles normalise for
 * themselves.
 */
#include <engine/Math.h>

#include <algorithm>

namespace engine {

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // Applied about z first, then x, then y: q = qy * qx * qz.
    auto axis = [](float deg, Vector3 a) { return AngleAxis(deg, a); };
    return axis(yDeg, Vector3::up()) * axis(xDeg, Vector3::right()) * axis(zDeg, Vector3::forward());
}

Quaternion Quaternion::AngleAxis(float deg, Vector3 axis) {
    Vector3 n = axis.normalized();
    // A quaternion stores half the angle: 90 degrees about up gives (0, 0.707, 0, 0.707).
    float half = deg * math::kDegToRad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Vector3 Quaternion::operator*(Vector3 v) const {
    // v' = v + 2w(u x v) + 2u x (u x v), with u the vector part.
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-9f)
        return identity();
    return {x / m, y / m, z / m, w / m};
}

Quaternion Quaternion::Nlerp(Quaternion a, Quaternion b, float t) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so b is negated when the dot product is negative; the blend
    // then goes the short way.
    const float s = dot < 0 ? -1.0f : 1.0f;
    return Quaternion{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                      a.w + (s * b.w - a.w) * t}
        .normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can lift the dot product just above 1, where acos returns NaN.
    dot = std::min(dot, 1.0f);
    return 2.0f * std::acos(dot) * math::kRadToDeg;
}

Vector3 Quaternion::eulerAngles() const {
    // Inverse of Euler(): q = qy * qx * qz.
    Quaternion q = normalized();
    float sinX = 2.0f * (q.w * q.x - q.y * q.z);
    sinX = math::Clamp(sinX, -1.0f, 1.0f);
    float ex = std::asin(sinX);
    float ey, ez;
    // Beyond about 89.2 degrees of x the y and z turns act about nearly the same axis, so z is set
    // to 0 and y takes the whole turn.
    if (std::fabs(sinX) < 0.9999f) {
        ey = std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        ez = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    } else {
        ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        ez = 0;
    }
    auto wrap = [](float rad) {
        float d = rad * math::kRadToDeg;
        // Negative angles move up a full turn: -90 becomes 270.
        return d < 0 ? d + 360.0f : d;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
}

}  // namespace engine
