#pragma once
// Object templates: named recipes that make an object with its components and children.
// Instantiating a template gives the new object the template's name.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class GameObject;

struct Template {
    std::string name;
    std::function<void(GameObject&)> build;
};

class Templates {
  public:
    // Registers or replaces a template; the returned reference stays valid for the World's life.
    const Template& Register(const std::string& name, std::function<void(GameObject&)> build) {
        auto& slot = byName_[name];
        if (!slot)
            slot = std::make_unique<Template>();
        slot->name = name;
        slot->build = std::move(build);
        return *slot;
    }
    const Template* Find(const std::string& name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second.get();
    }

  private:
    std::map<std::string, std::unique_ptr<Template>> byName_;
};

}  // namespace engine
