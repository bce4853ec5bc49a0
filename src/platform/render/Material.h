#pragma once
// The state of a material as data: named float, integer, colour and texture properties, the way game code
// sets them ("_alpha", "_intensity", "_color", "_puzzleImage", "_wallColor"). Every role keeps it, so a
// server or a test sees exactly what a client would draw; the GPU side reads it where a window exists.
// A copy of a material is an independent instance.

#include <engine/Math.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace render {

struct Image;

// A texture held by reference: the decoded picture (shared, never copied), or the resource path it is
// loaded from, or both.
struct Texture {
    std::shared_ptr<const Image> image;
    std::string path;  // such as "Textures/default"; empty for a picture that arrived at run time

    bool empty() const { return !image && path.empty(); }
    bool operator==(const Texture& o) const { return image == o.image && path == o.path; }
};

using MaterialValue = std::variant<float, int, engine::Color, Texture>;

class Material {
  public:
    Material() = default;
    explicit Material(std::string name, std::string shader = {});

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& shader() const { return shader_; }

    // A property holds one kind of value; setting another kind replaces it. Reading a property that is
    // missing, or of a kind that does not convert (floats and integers convert), gives the kind's zero.
    void SetFloat(std::string_view property, float value);
    float GetFloat(std::string_view property) const;
    void SetInt(std::string_view property, int value);
    int GetInt(std::string_view property) const;
    void SetColor(std::string_view property, engine::Color value);
    engine::Color GetColor(std::string_view property) const;
    void SetTexture(std::string_view property, Texture value);
    Texture GetTexture(std::string_view property) const;

    bool HasProperty(std::string_view property) const;
    const MaterialValue* Find(std::string_view property) const;
    const std::map<std::string, MaterialValue, std::less<>>& properties() const { return properties_; }

    // Grows with every change, so a renderer knows when to upload again.
    std::uint64_t revision() const { return revision_; }

  private:
    void Set(std::string_view property, MaterialValue value);

    std::string name_;
    std::string shader_;
    std::map<std::string, MaterialValue, std::less<>> properties_;
    std::uint64_t revision_ = 0;
};

using SharedMaterial = std::shared_ptr<Material>;

}  // namespace render
