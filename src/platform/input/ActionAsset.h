#pragma once
// An input-action asset as authored: maps of actions and their bindings, and control schemes. Parsed once
// and never changed; every set of actions made from it shares it. What a player remaps lives beside it
// (BindingOverrides), never in it.

#include <input/ControlPath.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace input {

struct AssetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ActionType { Value, Button, PassThrough };

// A processor applied to a binding's value: "StickDeadzone(min=0.2,max=0.9)".
struct Processor {
    enum class Kind { StickDeadzone } kind;
    float min = 0, max = 0;
};

struct ActionDef {
    std::string name, id;
    ActionType type;
    std::string expectedControlType;  // "", "Button", "Vector2", "Vector3"
    bool initialStateCheck = false;
    ControlNeed need = ControlNeed::Any;
};

struct BindingDef {
    std::string name, id, path, interactions, processorText, groups, action;
    bool isComposite = false, isPartOfComposite = false;
    int actionIndex = -1;     // in the map's actions
    int compositeIndex = -1;  // for a part: the index of its composite binding
    std::vector<Processor> processors;
    std::vector<std::string> groupList;   // "groups" split at ";"
    ControlNeed need = ControlNeed::Any;  // what a control bound here must give
};

struct ActionMapDef {
    std::string name, id;
    std::vector<ActionDef> actions;
    std::vector<BindingDef> bindings;

    int FindAction(std::string_view nameOrId) const;  // -1 when none
};

struct DeviceRequirement {
    std::string devicePath;
    bool isOptional = false, isOR = false;
};

struct ControlScheme {
    std::string name, bindingGroup;
    std::vector<DeviceRequirement> devices;
};

struct ActionAsset {
    std::string name;
    std::vector<ActionMapDef> maps;
    std::vector<ControlScheme> controlSchemes;
    std::string text;  // as parsed

    // Throws AssetError naming what is missing or malformed.
    static std::shared_ptr<const ActionAsset> Parse(std::string_view text);

    // The binding by its id, or by its number in its map counted from 1 ("17"); map and binding index.
    bool FindBinding(std::string_view numberOrId, int& map, int& binding) const;
};

// Empty when `path` may take the place of the binding's path; why not otherwise. An empty path (the
// binding unbound) is always allowed, except for a composite, whose parts are bound instead.
std::string CheckBindingPath(const ActionMapDef& map, const BindingDef& binding, std::string_view path);

}  // namespace input
