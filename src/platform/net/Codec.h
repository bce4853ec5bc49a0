/*
 * Maps a C++ type to its wire form at compile time, each codec being a pair of static functions
 * over a WireWriter and a WireReader. The codecs add no type tag, so both ends must agree on the
 * type and on the order of values. Lists, enums and the engine's math types are built from simpler
 * reads and writes. Bounds broken while writing raise std::length_error, while bad incoming data
 * found here raises DecodeError.
 */
#pragma once
// How each value type of replicated variables and RPC arguments travels: Codec<T>::Write and
// Codec<T>::Read. Integers are varints (zigzag when signed) and are range-checked on reading; enums
// travel as 32-bit integers; floats, vectors, quaternions and colours as IEEE-754 32-bit floats.

#include <engine/Math.h>
#include <net/FixedString.h>
#include <net/Protocol.h>
#include <net/WireReader.h>
#include <net/WireWriter.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace net {

// Declared but not defined, so using a type without a codec fails to compile. The second parameter
// exists for the enable_if conditions of the specializations that cover whole families of types.
template <class T, class Enable = void>
struct Codec;

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Write(WireWriter& w, T v) {
        if constexpr (std::is_signed_v<T>) {
            w.VarI64(static_cast<std::int64_t>(v));
        } else {
            w.VarU64(static_cast<std::uint64_t>(v));
        }
    }
    static T Read(WireReader& r) {
        if constexpr (std::is_signed_v<T>) {
            std::int64_t v = r.VarI64();
            // Checked in 64 bits before narrowing: 200 read as an int8_t throws instead of turning
            // into -56. For a 64-bit T the test can never fail.
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
                throw DecodeError("integer out of range");
            }
            return static_cast<T>(v);
        } else {
            std::uint64_t v = r.VarU64();
            // The unsigned counterpart needs only the upper bound: 300 read as a uint8_t throws
            // instead of becoming 44.
            if (v > std::numeric_limits<T>::max())
                throw DecodeError("integer out of range");
            return static_cast<T>(v);
        }
    }
};

template <>
struct Codec<bool> {
    static void Write(WireWriter& w, bool v) { w.Bool(v); }
    static bool Read(WireReader& r) { return r.Bool(); }
};

template <>
struct Codec<float> {
    static void Write(WireWriter& w, float v) { w.F32(v); }
    static float Read(WireReader& r) { return r.F32(); }
};

template <>
struct Codec<double> {
    static void Write(WireWriter& w, double v) { w.F64(v); }
    static double Read(WireReader& r) { return r.F64(); }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
    // Without this limit an enum with a 64-bit underlying type could lose its upper bits in the
    // cast to int32_t. It is checked only when the codec is instantiated for that enum.
    static_assert(sizeof(T) <= sizeof(std::int32_t), "enumerations travel as 32-bit integers");
    static void Write(WireWriter& w, T v) { Codec<std::int32_t>::Write(w, static_cast<std::int32_t>(v)); }
    static T Read(WireReader& r) { return static_cast<T>(Codec<std::int32_t>::Read(r)); }
};

template <>
struct Codec<engine::Vector3> {
    static void Write(WireWriter& w, const engine::Vector3& v) {
        w.F32(v.x);
        w.F32(v.y);
        w.F32(v.z);
    }
    static engine::Vector3 Read(WireReader& r) {
        // Components are read in separate statements because the evaluation order of function
        // arguments is unspecified; reads placed in one call could swap x, y and z. The order must
        // mirror Write.
        engine::Vector3 v;
        v.x = r.F32();
        v.y = r.F32();
        v.z = r.F32();
        return v;
    }
};

template <>
struct Codec<engine::Quaternion> {
    static void Write(WireWriter& w, const engine::Quaternion& q) {
        w.F32(q.x);
        w.F32(q.y);
        w.F32(q.z);
        w.F32(q.w);
    }
    static engine::Quaternion Read(WireReader& r) {
        engine::Quaternion q;
        q.x = r.F32();
        q.y = r.F32();
        q.z = r.F32();
        q.w = r.F32();
        return q;
    }
};

template <>
struct Codec<engine::Color> {
    static void Write(WireWriter& w, const engine::Color& c) {
        w.F32(c.r);
        w.F32(c.g);
        w.F32(c.b);
        w.F32(c.a);
    }
    static engine::Color Read(WireReader& r) {
        engine::Color c;
        c.r = r.F32();
        c.g = r.F32();
        c.b = r.F32();
        c.a = r.F32();
        return c;
    }
};

template <>
struct Codec<std::string> {
    static void Write(WireWriter& w, const std::string& s) {
        // The size counts bytes, not characters, so text outside ASCII reaches the bound sooner. A
        // string of exactly kMaxStringBytes passes, and the same constant limits Read.
        if (s.size() > kMaxStringBytes)
            throw std::length_error("string argument exceeds its bound");
        w.String(s);
    }
    static std::string Read(WireReader& r) { return r.String(kMaxStringBytes, "string"); }
};

// The bound comes from the type: Read accepts at most the kMaxLength of this particular N, so both
// ends should use the same N.
template <std::size_t N>
struct Codec<FixedString<N>> {
    static void Write(WireWriter& w, const FixedString<N>& s) { w.String(s.view()); }
    static FixedString<N> Read(WireReader& r) {
        return FixedString<N>(r.StringView(FixedString<N>::kMaxLength, "fixed string"));
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static void Write(WireWriter& w, const std::vector<T>& list) {
        // Tested before the count goes out, so an oversized list adds nothing to the writer. An
        // element that fails its own check, such as a long string, throws after the count and
        // earlier elements are already written.
        if (list.size() > kMaxListCount)
            throw std::length_error("list argument exceeds its bound");
        w.VarU64(list.size());
        for (const auto& v : list)
            Codec<T>::Write(w, v);
    }
    static std::vector<T> Read(WireReader& r) {
        std::size_t n = r.Count(kMaxListCount, "list");
        // Every entry takes at least a byte, so a count beyond the bytes left is a lie.
        if (n > r.remaining())
            throw DecodeError("list count exceeds the message");
        // Memory is reserved only after both limits have passed: a count of 1000 with 10 bytes
        // remaining has thrown by now. An empty list reads as an empty vector.
        std::vector<T> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(Codec<T>::Read(r));
        return out;
    }
};

}  // namespace net
