/*
 * Turns the JSON text of an actions asset into maps of actions and bindings plus control schemes,
 * and checks it on the way. Parse walks the document and hands each map to ParseMap, which reads
 * the actions first because bindings are resolved to action indexes. The first problem throws an
 * AssetError naming the place, so a caller gets either a complete asset or none. Keys that are not
 * asked for are ignored. FindBinding and CheckBindingPath then serve a change of binding: one
 * locates it, the other applies the path rules used while parsing.
 */
#include <input/ActionAsset.h>

#include <nlohmann/json.hpp>

#include <charconv>

namespace input {

namespace {

using json = nlohmann::ordered_json;

// Returns a reference into the document, so it is valid only as long as that lives. On a value
// that is not an object, find returns end(), so a stray number in a list is reported as lacking
// the key.
const json& Member(const json& o, const char* key, json::value_t type, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end())
        throw AssetError(where + " has no \"" + key + "\"");
    if (it->type() != type && !(type == json::value_t::boolean && it->is_boolean()))
        throw AssetError(where + ": \"" + key + "\" is of the wrong type");
    return *it;
}

std::string Text(const json& o, const char* key, const std::string& where) {
    return Member(o, key, json::value_t::string, where).get<std::string>();
}

bool Flag(const json& o, const char* key, const std::string& where) {
    return Member(o, key, json::value_t::boolean, where).get<bool>();
}

const json& List(const json& o, const char* key, const std::string& where) {
    return Member(o, key, json::value_t::array, where);
}

ActionType ParseType(const std::string& t, const std::string& where) {
    if (t == "Value")
        return ActionType::Value;
    if (t == "Button")
        return ActionType::Button;
    if (t == "PassThrough")
        return ActionType::PassThrough;
    throw AssetError(where + ": unknown action type \"" + t + "\"");
}

// An empty text means no demand on the control, but the key itself must be present because the
// caller reads it through Text.
ControlNeed NeedOf(const std::string& expected, const std::string& where) {
    if (expected.empty())
        return ControlNeed::Any;
    if (expected == "Button")
        return ControlNeed::Button;
    if (expected == "Vector2")
        return ControlNeed::Vector2;
    if (expected == "Vector3")
        return ControlNeed::Vector3;
    throw AssetError(where + ": unknown control type \"" + expected + "\"");
}

float ParseFloat(std::string_view s, const std::string& where) {
    float f = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), f);
    // The whole text must be consumed: "0.2x" is refused, and so is an empty value. from_chars
    // ignores the locale, so the decimal sign is always a point.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw AssetError(where + ": \"" + std::string(s) + "\" is not a number");
    return f;
}

// "StickDeadzone" or "StickDeadzone(min=0.2,max=0.9)", several separated by ";".
std::vector<Processor> ParseProcessors(const std::string& text, const std::string& where) {
    // The radial dead zone of a thumbstick: rest noise below the minimum, full deflection before the rim.
    constexpr float kStickDeadzoneMin = 0.125f;
    constexpr float kStickDeadzoneMax = 0.925f;
    std::vector<Processor> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moving to the end of the text after the last item ends the loop; empty items, as in
        // ";;", are skipped.
        start = end == std::string::npos ? text.size() : end + 1;
        if (item.empty())
            continue;
        // Without a "(" find gives npos and the whole item is the name.
        std::string name = item.substr(0, item.find('('));
        if (name != "StickDeadzone")
            throw AssetError(where + ": unknown processor \"" + name + "\"");
        // Starts from the defaults, so "StickDeadzone(min=0.2)" changes the minimum and keeps
        // 0.925 as the maximum.
        Processor p{Processor::Kind::StickDeadzone, kStickDeadzoneMin, kStickDeadzoneMax};
        if (auto open = item.find('('); open != std::string::npos) {
            if (item.back() != ')')
                throw AssetError(where + ": processor \"" + item + "\" lacks its )");
            // The check above ensures a ")" after the "(", so the length cannot wrap below zero.
            // In "StickDeadzone(min=0.2)" open is 13 and the size 22, which leaves the 7
            // characters "min=0.2".
            std::string args = item.substr(open + 1, item.size() - open - 2);
            size_t a = 0;
            while (a < args.size()) {
                size_t comma = args.find(',', a);
                std::string kv = args.substr(a, comma == std::string::npos ? std::string::npos : comma - a);
                a = comma == std::string::npos ? args.size() : comma + 1;
                auto eq = kv.find('=');
                if (eq == std::string::npos)
                    throw AssetError(where + ": processor parameter \"" + kv + "\" is not name=value");
                float v = ParseFloat(std::string_view(kv).substr(eq + 1), where);
                if (kv.substr(0, eq) == "min")
                    p.min = v;
                else if (kv.substr(0, eq) == "max")
                    p.max = v;
                else
                    throw AssetError(where + ": unknown processor parameter \"" + kv.substr(0, eq) + "\"");
            }
        }
        // Written as a negated condition so that NaN, which from_chars accepts, is refused too:
        // every comparison with it is false. The test waits until all parameters are read, as min
        // and max may come in either order.
        if (!(p.min >= 0 && p.min < p.max && p.max <= 1))
            throw AssetError(where + ": a dead zone needs 0 <= min < max <= 1");
        out.push_back(p);
    }
    return out;
}

// Empty groups are dropped, so ";A;B" gives A and B, and an empty text gives an empty list.
std::vector<std::string> SplitGroups(const std::string& groups) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= groups.size()) {
        size_t end = groups.find(';', start);
        if (end == std::string::npos)
            end = groups.size();
        if (end > start)
            out.push_back(groups.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

constexpr const char* kCompositeTwoD = "2DVector";
// The order is part of the format: ParseMap expects the parts of a composite in exactly this
// sequence.
const char* const kCompositeParts[] = {"up", "down", "left", "right"};

// Fills the map step by step and uses its half-built state for look-ups. After a throw the map is
// incomplete; Parse adds it to the asset only once this returns.
void ParseMap(const json& m, ActionMapDef& map) {
    map.name = Text(m, "name", "a map");
    const std::string where = "map \"" + map.name + "\"";
    map.id = Text(m, "id", where);
    for (auto& a : List(m, "actions", where)) {
        ActionDef def;
        def.name = Text(a, "name", where + ": an action");
        const std::string aw = "action \"" + def.name + "\"";
        def.type = ParseType(Text(a, "type", aw), aw);
        def.id = Text(a, "id", aw);
        def.expectedControlType = Text(a, "expectedControlType", aw);
        def.need = NeedOf(def.expectedControlType, aw);
        // These two must be present as strings, but their values are not kept.
        Text(a, "processors", aw);
        Text(a, "interactions", aw);
        def.initialStateCheck = Flag(a, "initialStateCheck", aw);
        // Tested before the action is added, or it would find itself. FindAction also compares
        // ids, so a name equal to an earlier action's id counts as a duplicate.
        if (map.FindAction(def.name) >= 0)
            throw AssetError(aw + " is declared twice");
        map.actions.push_back(std::move(def));
    }
    // The index of the composite whose parts may follow, or -1 for none, and how many of its parts
    // have been read.
    int composite = -1, partsSeen = 0;
    for (auto& b : List(m, "bindings", where)) {
        BindingDef def;
        // Counts from 1, like the binding numbers that FindBinding accepts.
        const std::string bw = where + ": binding " + std::to_string(map.bindings.size() + 1);
        def.name = Text(b, "name", bw);
        def.id = Text(b, "id", bw);
        def.path = Text(b, "path", bw);
        def.interactions = Text(b, "interactions", bw);
        def.processorText = Text(b, "processors", bw);
        def.groups = Text(b, "groups", bw);
        def.action = Text(b, "action", bw);
        def.isComposite = Flag(b, "isComposite", bw);
        def.isPartOfComposite = Flag(b, "isPartOfComposite", bw);
        // The binding may give its action's name or id; the index is what later steps use.
        def.actionIndex = map.FindAction(def.action);
        if (def.actionIndex < 0)
            throw AssetError(bw + " names no action of the map (\"" + def.action + "\")");
        if (!def.interactions.empty())
            throw AssetError(bw + ": interactions are not supported");
        def.processors = ParseProcessors(def.processorText, bw);
        def.groupList = SplitGroups(def.groups);
        if (def.isComposite) {
            if (def.path != kCompositeTwoD)
                throw AssetError(bw + ": unknown composite \"" + def.path + "\"");
            // The composite is appended at the end of this round, so the current size is the index
            // it will get.
            composite = static_cast<int>(map.bindings.size());
            partsSeen = 0;
            def.need = ControlNeed::Vector2;
        } else if (def.isPartOfComposite) {
            // The order of the tests protects the look-ups: partsSeen stays below 4 before it
            // indexes the names, and composite is valid before it indexes the bindings. After "up"
            // and "down" partsSeen is 2, so only "left" fits, and it must give the action by the
            // same text as its composite.
            if (composite < 0 || partsSeen >= 4 || def.name != kCompositeParts[partsSeen] ||
                map.bindings[composite].action != def.action)
                throw AssetError(bw + ": a composite part out of place (up, down, left, right follow it)");
            def.compositeIndex = composite;
            // A part stands for one direction and needs a button, whatever the action as a whole
            // expects.
            def.need = ControlNeed::Button;
            ++partsSeen;
        } else {
            // An ordinary binding closes the composite, so a part after it is refused until a new
            // composite begins.
            composite = -1;
            def.need = map.actions[def.actionIndex].need;
        }
        // A composite's path is its kind, not a control, and an empty path is allowed as a binding
        // with no control.
        if (!def.isComposite && !def.path.empty()) {
            if (std::string why = CheckControlPath(def.path, def.need); !why.empty())
                throw AssetError(bw + ": " + why);
        }
        // Ids are compared within this map only; if two maps share one, FindBinding returns the
        // one in the earlier map.
        for (auto& other : map.bindings) {
            if (other.id == def.id)
                throw AssetError(bw + ": its id is that of another binding");
        }
        map.bindings.push_back(std::move(def));
    }
}

}  // namespace

// Returns the first match in declaration order, or -1, which callers must test before using it as
// an index.
int ActionMapDef::FindAction(std::string_view nameOrId) const {
    for (size_t i = 0; i < actions.size(); ++i) {
        if (NamesEqual(actions[i].name, nameOrId) || actions[i].id == nameOrId)
            return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<const ActionAsset> ActionAsset::Parse(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which becomes an AssetError
    // like the other faults instead of the JSON library's own exception.
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw AssetError("the actions asset is not a JSON object");
    auto asset = std::make_shared<ActionAsset>();
    asset->text = std::string(text);
    asset->name = Text(doc, "name", "the asset");
    for (auto& m : List(doc, "maps", "the asset")) {
        ActionMapDef map;
        ParseMap(m, map);
        asset->maps.push_back(std::move(map));
    }
    // An empty list is accepted here, as it is for the maps, but a missing one throws.
    for (auto& s : List(doc, "controlSchemes", "the asset")) {
        ControlScheme scheme;
        scheme.name = Text(s, "name", "a control scheme");
        scheme.bindingGroup = Text(s, "bindingGroup", "scheme " + scheme.name);
        for (auto& d : List(s, "devices", "scheme " + scheme.name)) {
            DeviceRequirement r;
            r.devicePath = Text(d, "devicePath", "scheme " + scheme.name);
            r.isOptional = Flag(d, "isOptional", "scheme " + scheme.name);
            r.isOR = Flag(d, "isOR", "scheme " + scheme.name);
            scheme.devices.push_back(std::move(r));
        }
        asset->controlSchemes.push_back(std::move(scheme));
    }
    return asset;
}

// Ids of all maps are tried first, so an id made of digits wins over a number. Otherwise the text
// is a number from 1 within the first map: "3" gives map 0, binding 2. On false the two outputs
// are left untouched.
bool ActionAsset::FindBinding(std::string_view numberOrId, int& mapIndex, int& bindingIndex) const {
    for (size_t m = 0; m < maps.size(); ++m) {
        for (size_t b = 0; b < maps[m].bindings.size(); ++b) {
            if (maps[m].bindings[b].id == numberOrId) {
                mapIndex = int(m), bindingIndex = int(b);
                return true;
            }
        }
    }
    int n = 0;
    auto r = std::from_chars(numberOrId.data(), numberOrId.data() + numberOrId.size(), n);
    // Refuses text that is not wholly a number, such as "3x", and guards the use of maps[0] below.
    if (r.ec != std::errc() || r.ptr != numberOrId.data() + numberOrId.size() || maps.empty())
        return false;
    if (n < 1 || n > int(maps[0].bindings.size()))
        return false;
    mapIndex = 0, bindingIndex = n - 1;
    return true;
}

// Returns the reason for a refusal, or an empty text when the path is acceptable. An empty path
// passes, as it does in ParseMap, and a composite's part is held to the button need set there.
std::string CheckBindingPath(const ActionMapDef& map, const BindingDef& binding, std::string_view path) {
    if (binding.isComposite)
        return "binding \"" + binding.id + "\" is a composite: bind its parts instead";
    if (path.empty())
        return "";
    return CheckControlPath(path, binding.need);
}

}  // namespace input
