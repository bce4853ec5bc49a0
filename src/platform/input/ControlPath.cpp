/*
 * Turns binding path text into its parts and tests those parts against the controls of device
 * layouts. ParseControlPath judges the spelling alone and knows nothing of real devices.
 * CheckControlPath adds that knowledge: it parses, then walks the known layouts with PathMatches
 * and Fits until one control is both named by the path and of a suitable type. Errors are returned
 * as text for a person to read, not thrown.
 */
#include <input/ControlPath.h>

#include <cctype>

namespace input {

namespace {

bool IsNameChar(char c) {
    // The cast is needed because isalnum is undefined for a negative char, which bytes above 127
    // can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads "{Name}" at `pos`; false when the braces or the name are missing.
bool ReadUsage(std::string_view text, size_t& pos, std::string& out) {
    // In "<XRController>{RightHand}/triggerPressed" the brace is at 14 and its partner at 24, so
    // `out` becomes "RightHand" and `pos` moves to 25, the slash. On failure `pos` stays put, but
    // `out` may already hold the rejected name.
    if (pos >= text.size() || text[pos] != '{')
        return false;
    size_t end = text.find('}', pos);
    if (end == std::string_view::npos || end == pos + 1)
        return false;
    out = std::string(text.substr(pos + 1, end - pos - 1));
    for (char c : out) {
        if (!IsNameChar(c))
            return false;
    }
    pos = end + 1;
    return true;
}

// A null `error` is allowed, for callers who only want to know whether the path parses.
bool Fail(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
    return false;
}

}  // namespace

// Gives back the text form that ParseControlPath reads: an empty layout is written as "*", and a
// control usage takes the place of the control name.
std::string ControlPath::ToString() const {
    std::string s = layout.empty() ? "*" : "<" + layout + ">";
    if (!deviceUsage.empty())
        s += "{" + deviceUsage + "}";
    s += "/";
    s += controlUsage.empty() ? control : "{" + controlUsage + "}";
    return s;
}

std::optional<ControlPath> ParseControlPath(std::string_view text, std::string* error) {
    ControlPath p;
    size_t pos = 0;
    if (text.empty()) {
        Fail(error, "the path is empty");
        return std::nullopt;
    }
    if (text[0] == '*') {
        pos = 1;
    } else if (text[0] == '<') {
        size_t end = text.find('>');
        // An end of 1 is "<>", a layout without a name.
        if (end == std::string_view::npos || end == 1) {
            Fail(error, "a path starts with <Layout> or *");
            return std::nullopt;
        }
        p.layout = std::string(text.substr(1, end - 1));
        for (char c : p.layout) {
            if (!IsNameChar(c)) {
                Fail(error, "a layout name has letters, digits and _ only");
                return std::nullopt;
            }
        }
        pos = end + 1;
    } else {
        Fail(error, "a path starts with <Layout> or *");
        return std::nullopt;
    }
    // A device usage is optional and may follow "*" as well as a layout. Without a brace here the
    // field stays empty, which matches any usage.
    if (pos < text.size() && text[pos] == '{' && !ReadUsage(text, pos, p.deviceUsage)) {
        Fail(error, "a device usage is written {Name}");
        return std::nullopt;
    }
    // Needs the slash and at least one character behind it, so text[pos] is valid after the step
    // forward.
    if (pos >= text.size() || text[pos] != '/' || pos + 1 >= text.size()) {
        Fail(error, "the path names no control after /");
        return std::nullopt;
    }
    ++pos;
    if (text[pos] == '{') {
        if (!ReadUsage(text, pos, p.controlUsage) || pos != text.size()) {
            Fail(error, "a control usage is written {Name} and ends the path");
            return std::nullopt;
        }
        return p;
    }
    p.control = std::string(text.substr(pos));
    // True while the current part has no character yet. A slash met in that state ends the loop
    // with the flag still set, so the one test after the loop catches a leading slash, a doubled
    // one as in "dpad//left", and a trailing one as in "dpad/".
    bool segmentStart = true;
    for (char c : p.control) {
        if (c == '/') {
            if (segmentStart)
                break;
            segmentStart = true;
        } else if (IsNameChar(c)) {
            segmentStart = false;
        } else {
            Fail(error, "a control name has letters, digits, _ and / between its parts only");
            return std::nullopt;
        }
    }
    if (segmentStart) {
        Fail(error, "a control path has an empty part");
        return std::nullopt;
    }
    return p;
}

// An empty layout or device usage in the path places no condition. A control usage, when set,
// decides alone and the control name is not looked at.
bool PathMatches(const ControlPath& path, const Layout& layout, std::string_view deviceUsage,
                 const LayoutControl& control) {
    if (!path.layout.empty() && !LayoutIsA(layout, path.layout))
        return false;
    if (!path.deviceUsage.empty() && !NamesEqual(path.deviceUsage, deviceUsage))
        return false;
    if (!path.controlUsage.empty()) {
        for (auto& u : control.usages) {
            if (NamesEqual(u, path.controlUsage))
                return true;
        }
        return false;
    }
    // The whole name is compared, so "dpad" does not match the control "dpad/left".
    return NamesEqual(path.control, control.name);
}

bool Fits(ControlNeed need, ControlType type) {
    switch (need) {
        case ControlNeed::Any:
            return true;
        case ControlNeed::Button:
            // An axis may serve as a button, but a button or axis never serves as a vector.
            return type == ControlType::Button || type == ControlType::Axis;
        case ControlNeed::Vector2:
            return type == ControlType::Vector2;
        case ControlNeed::Vector3:
            return type == ControlType::Vector3;
    }
    return false;
}

std::string CheckControlPath(std::string_view text, ControlNeed need) {
    std::string error;
    auto path = ParseControlPath(text, &error);
    if (!path)
        return "\"" + std::string(text) + "\" is not a control path: " + error;
    // Tested apart from the search below so that an unknown layout gets its own message instead of
    // "names no control".
    if (!path->layout.empty() && !FindLayout(path->layout))
        return "no device is of the kind <" + path->layout + ">";
    bool named = false;
    for (auto& layout : Layouts()) {
        if (!path->layout.empty() && !LayoutIsA(layout, path->layout))
            continue;
        // The layout must list the wanted usage. After that the path's own usage is passed to
        // PathMatches as if a device carried it, since no real device is involved here.
        std::string usage = path->deviceUsage;
        if (!usage.empty()) {
            bool allowed = false;
            for (auto& u : layout.deviceUsages)
                allowed = allowed || NamesEqual(u, usage);
            if (!allowed)
                continue;
        }
        for (const LayoutControl* c : LayoutControls(layout)) {
            if (!PathMatches(*path, layout, usage, *c))
                continue;
            // The search goes on after a control of the wrong type, because another layout may
            // have a fitting one under the same name or usage. The flag tells the two final errors
            // apart.
            named = true;
            if (Fits(need, c->type))
                return "";
        }
    }
    if (!named)
        return "\"" + std::string(text) + "\" names no control of any device";
    // ControlNeed::Any cannot get here: Fits accepts every type for it, so the first named control
    // has already returned.
    const char* want = need == ControlNeed::Button    ? "a button or axis"
                       : need == ControlNeed::Vector2 ? "a 2D vector"
                                                      : "a 3D vector";
    return "\"" + std::string(text) + "\" names no control that gives " + want;
}

}  // namespace input
