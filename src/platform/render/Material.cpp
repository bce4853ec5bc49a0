/*
 * Keeps a material's properties in one map from name to variant. The typed setters go through Set,
 * the one place that writes the map and moves the revision; the typed getters go through Find and
 * then test which kind is stored, so a missing name and an unsuitable kind end in the same
 * fallback value.
 */
#include <render/Material.h>

namespace render {

Material::Material(std::string name, std::string shader)
    : name_(std::move(name)), shader_(std::move(shader)) {}

void Material::Set(std::string_view property, MaterialValue value) {
    // The map's transparent comparison lets find take the string_view as it is; a std::string key
    // is built only for a new property.
    auto it = properties_.find(property);
    if (it == properties_.end()) {
        properties_.emplace(std::string(property), std::move(value));
    } else {
        it->second = std::move(value);
    }
    // Counts equal values too: setting 0.5 twice moves the revision by two.
    ++revision_;
}

const MaterialValue* Material::Find(std::string_view property) const {
    auto it = properties_.find(property);
    return it == properties_.end() ? nullptr : &it->second;
}

bool Material::HasProperty(std::string_view property) const {
    return Find(property) != nullptr;
}

void Material::SetFloat(std::string_view property, float value) {
    Set(property, value);
}

float Material::GetFloat(std::string_view property) const {
    const MaterialValue* v = Find(property);
    if (!v)
        return 0;
    if (auto* f = std::get_if<float>(v))
        return *f;
    if (auto* i = std::get_if<int>(v))
        return static_cast<float>(*i);
    return 0;
}

void Material::SetInt(std::string_view property, int value) {
    Set(property, value);
}

int Material::GetInt(std::string_view property) const {
    const MaterialValue* v = Find(property);
    if (!v)
        return 0;
    if (auto* i = std::get_if<int>(v))
        return *i;
    // The cast drops the fraction: 2.9 reads as 2 and -2.9 as -2.
    if (auto* f = std::get_if<float>(v))
        return static_cast<int>(*f);
    return 0;
}

void Material::SetColor(std::string_view property, engine::Color value) {
    Set(property, value);
}

engine::Color Material::GetColor(std::string_view property) const {
    const MaterialValue* v = Find(property);
    auto* c = v ? std::get_if<engine::Color>(v) : nullptr;
    return c ? *c : engine::Color::clear();
}

void Material::SetTexture(std::string_view property, Texture value) {
    Set(property, std::move(value));
}

Texture Material::GetTexture(std::string_view property) const {
    const MaterialValue* v = Find(property);
    auto* t = v ? std::get_if<Texture>(v) : nullptr;
    return t ? *t : Texture{};
}

}  // namespace render
