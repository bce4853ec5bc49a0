/*
 * Turns puzzle records into JSON text and back. Reading parses the text into a tree, then walks it
 * with one Read overload per type, each passing its place in the document down so that a failure
 * can name it. Writing runs the other way: Write overloads build a tree that keeps insertion
 * order, and Dump prints it. The two sides are separate lists of keys, so a new member needs a
 * line in both, under the same key.
 */
#include "puzzle/PuzzleJson.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace puzzle {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kIndent = 2;

// Every reader and writer, declared ahead so that the templates below find them all.
void Read(const Json& j, const std::string& path, bool& out);
void Read(const Json& j, const std::string& path, int& out);
void Read(const Json& j, const std::string& path, float& out);
void Read(const Json& j, const std::string& path, std::string& out);
void Read(const Json& j, const std::string& path, AnimationType& out);
void Read(const Json& j, const std::string& path, engine::Vector3& out);
void Read(const Json& j, const std::string& path, engine::Color& out);
template <class T>
void Read(const Json& j, const std::string& path, std::vector<T>& out);
template <class T>
void Read(const Json& j, const std::string& path, std::optional<T>& out);
// The record types live outside this namespace, so argument-dependent look-up from a template
// would not find their readers. A new record type needs its declaration here, before the templates
// that call Read.
void Read(const Json& j, const std::string& path, PuzzleAudioClipInformation& out);
void Read(const Json& j, const std::string& path, PuzzleAudioInformation& out);
void Read(const Json& j, const std::string& path, PuzzleInformation& out);
void Read(const Json& j, const std::string& path, SceneInformation& out);
void Read(const Json& j, const std::string& path, PuzzleConfiguration& out);
void Read(const Json& j, const std::string& path, PuzzleBoundaries& out);
void Read(const Json& j, const std::string& path, PuzzPiece& out);
void Read(const Json& j, const std::string& path, Puzz& out);
void Read(const Json& j, const std::string& path, PuzzScriptable& out);
// The vector writer has the same need: the writer of an element type must be declared before it.
Json Write(const PuzzleAudioClipInformation& c);
Json Write(const PuzzleAudioInformation& a);
Json Write(const PuzzleInformation& p);
Json Write(const SceneInformation& s);
Json Write(const PuzzPiece& p);

// Callers rely on this not returning: the code after a failed check goes on as if the value were
// good.
[[noreturn]] void Fail(const std::string& path, std::string_view what) {
    throw DocumentError(path + ": " + std::string(what));
}

// Builds paths such as "sceneInformation[0].puzzles[1].textureURL"; the empty path of the root
// adds no leading dot.
std::string Member(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A float written through double would show its binary error ("0.02500000037252903"); the shortest text
// that reads back as the same float is what the document should carry.
double Shortest(float value) {
    // The shortest text of a float is well under 32 characters, so it fits. For 0.025f it is
    // "0.025", which reads back as the double 0.025 and is printed that way.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    double out = value;
    std::from_chars(buffer, end, out);
    return out;
}

// Members are read into fields that already hold their defaults; a missing or null member leaves them.
const Json* Find(const Json& object, std::string_view key) {
    // The pointer returned refers into the object and is good only while the document lives
    // unchanged.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void Read(const Json& j, const std::string& path, bool& out) {
    // Numbers and texts are not converted: 1 or "true" is refused.
    if (!j.is_boolean())
        Fail(path, "expected true or false");
    out = j.get<bool>();
}

void Read(const Json& j, const std::string& path, int& out) {
    if (j.is_number_integer()) {
        // Non-negative integers are parsed as unsigned, and one above the signed 64-bit range
        // would turn negative if fetched as signed. Both kinds are widened first, so 2147483647
        // passes and 2147483648 is refused instead of wrapping.
        auto wide = j.is_number_unsigned() ? static_cast<long double>(j.get<std::uint64_t>())
                                           : static_cast<long double>(j.get<std::int64_t>());
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
            Fail(path, "integer out of range");
        }
        out = static_cast<int>(wide);
        return;
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // A whole number written with a fraction or exponent is accepted: 5.0 gives 5, while 5.5
        // and 3e9 are refused. The range test must come before the cast, which is undefined for a
        // value that does not fit.
        if (std::trunc(d) != d || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max()) {
            Fail(path, "expected a 32-bit integer");
        }
        out = static_cast<int>(d);
        return;
    }
    Fail(path, "expected a 32-bit integer");
}

void Read(const Json& j, const std::string& path, float& out) {
    // Integers count as numbers too, so 5 is as good as 5.0 for a float member.
    if (!j.is_number())
        Fail(path, "expected a number");
    // Checked as a double: converting one outside the float range is undefined.
    double d = j.get<double>();
    // Written as a negated test so that a NaN, which compares false with everything, would be
    // refused as well. 1e39 is a valid double but fails here.
    if (!(std::abs(d) <= std::numeric_limits<float>::max()))
        Fail(path, "number out of range");
    out = static_cast<float>(d);
}

void Read(const Json& j, const std::string& path, std::string& out) {
    if (!j.is_string())
        Fail(path, "expected a text");
    out = j.get<std::string>();
}

void Read(const Json& j, const std::string& path, AnimationType& out) {
    int value = 0;
    Read(j, path, value);
    // The number must lie from PUZZLE to INHERIT, both included. An enumerator added outside these
    // two would be refused until the bounds are changed.
    if (value < static_cast<int>(AnimationType::PUZZLE) || value > static_cast<int>(AnimationType::INHERIT)) {
        Fail(path, "not an animation type");
    }
    out = static_cast<AnimationType>(value);
}

void RequireObject(const Json& j, const std::string& path) {
    // The root has an empty path, so its error says "document" instead of starting with a bare
    // colon.
    if (!j.is_object())
        Fail(path.empty() ? std::string("document") : path, "expected an object");
}

// The type of the field picks the Read overload, so changing a member's type changes what the
// document may hold. With no value found, the field is not touched.
template <class T>
void Get(const Json& object, const std::string& path, std::string_view key, T& out) {
    if (const Json* j = Find(object, key))
        Read(*j, Member(path, key), out);
}

void Read(const Json& j, const std::string& path, engine::Vector3& out) {
    RequireObject(j, path);
    Get(j, path, "x", out.x);
    Get(j, path, "y", out.y);
    Get(j, path, "z", out.z);
}

void Read(const Json& j, const std::string& path, engine::Color& out) {
    RequireObject(j, path);
    Get(j, path, "r", out.r);
    Get(j, path, "g", out.g);
    Get(j, path, "b", out.b);
    Get(j, path, "a", out.a);
}

template <class T>
void Read(const Json& j, const std::string& path, std::vector<T>& out) {
    // A given array replaces the default contents as a whole, and [] empties the list; only a
    // missing or null member keeps them.
    if (!j.is_array())
        Fail(path, "expected an array");
    out.clear();
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        // Each element starts from the defaults of its type, not from the element before it.
        T item{};
        // Elements do not pass through Find, so a null inside an array is not skipped: for
        // puzzles, [null] fails with "puzzles[0]: expected an object".
        Read(j[i], path + "[" + std::to_string(i) + "]", item);
        out.push_back(std::move(item));
    }
}

template <class T>
void Read(const Json& j, const std::string& path, std::optional<T>& out) {
    // Reached only for a member that is present and not null, so {} gives a set value made of
    // defaults, while a missing member leaves the optional as it was.
    T value{};
    Read(j, path, value);
    out = std::move(value);
}

void Read(const Json& j, const std::string& path, PuzzleAudioClipInformation& out) {
    RequireObject(j, path);
    Get(j, path, "audioClipId", out.audioClipId);
}

void Read(const Json& j, const std::string& path, PuzzleAudioInformation& out) {
    RequireObject(j, path);
    Get(j, path, "audioInformation", out.audioInformation);
    Get(j, path, "puzzlePieceChangeId", out.puzzlePieceChangeId);
    Get(j, path, "levelCompleteId", out.levelCompleteId);
}

void Read(const Json& j, const std::string& path, PuzzleInformation& out) {
    RequireObject(j, path);
    Get(j, path, "puzzlePrefabId", out.puzzlePrefabId);
    Get(j, path, "puzzlePieceCount", out.puzzlePieceCount);
    Get(j, path, "fillPercentage", out.fillPercentage);
    Get(j, path, "animated", out.animated);
    Get(j, path, "remoteTexture", out.remoteTexture);
    Get(j, path, "textureURL", out.textureURL);
}

void Read(const Json& j, const std::string& path, SceneInformation& out) {
    RequireObject(j, path);
    Get(j, path, "sceneId", out.sceneId);
    Get(j, path, "puzzles", out.puzzles);
}

void Read(const Json& j, const std::string& path, PuzzleConfiguration& out) {
    RequireObject(j, path);
    Get(j, path, "randomizeColor", out.randomizeColor);
    Get(j, path, "animateMaterial", out.animateMaterial);
    Get(j, path, "enableAvatar", out.enableAvatar);
    Get(j, path, "animationType", out.animationType);
    Get(j, path, "sceneInformation", out.sceneInformation);
    // The field is optional, so this goes through the optional reader and stays unset when the
    // document has no audio set.
    Get(j, path, "audioConfiguration", out.audioConfiguration);
    Get(j, path, "speed", out.speed);
    Get(j, path, "textureCount", out.textureCount);
    Get(j, path, "texturePath", out.texturePath);
    Get(j, path, "usePuzzleCamera", out.usePuzzleCamera);
    Get(j, path, "useHighlight", out.useHighlight);
}

void Read(const Json& j, const std::string& path, PuzzleBoundaries& out) {
    // Each edge is read by itself: an object with just maxX moves that edge and leaves the other
    // three.
    RequireObject(j, path);
    Get(j, path, "minX", out.minX);
    Get(j, path, "maxX", out.maxX);
    Get(j, path, "minY", out.minY);
    Get(j, path, "maxY", out.maxY);
}

void Read(const Json& j, const std::string& path, PuzzPiece& out) {
    RequireObject(j, path);
    Get(j, path, "prefabId", out.prefabId);
    Get(j, path, "position", out.position);
    Get(j, path, "rotation", out.rotation);
    Get(j, path, "scale", out.scale);
    Get(j, path, "point", out.point);
}

void Read(const Json& j, const std::string& path, Puzz& out) {
    RequireObject(j, path);
    Get(j, path, "prefabId", out.prefabId);
    Get(j, path, "puzzPieces", out.puzzPieces);
    Get(j, path, "boundaries", out.boundaries);
    Get(j, path, "puzzleScale", out.puzzleScale);
    Get(j, path, "shellColor", out.shellColor);
    Get(j, path, "popperSpeed", out.popperSpeed);
    Get(j, path, "popperSpeedMin", out.popperSpeedMin);
    Get(j, path, "popperSpeedMax", out.popperSpeedMax);
    Get(j, path, "popperSpeedIncrement", out.popperSpeedIncrement);
}

void Read(const Json& j, const std::string& path, PuzzScriptable& out) {
    RequireObject(j, path);
    // The layout sits one level down, so errors inside it begin with "puzzle.", as in
    // "puzzle.puzzPieces[3].position.x".
    Get(j, path, "puzzle", out.puzzle);
}

// Invalid UTF-8 in a text member is replaced rather than failing the whole write.
std::string Dump(const Json& j, int indent = -1) {
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json Parse(std::string_view text) {
    // On a text shorter than the mark, substr just returns what there is, so an empty text gets
    // through to the parser and is refused there.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text.remove_prefix(kUtf8Bom.size());
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {  // a parse error, or a number too large for a double
        // Library exceptions are turned into DocumentError here, so callers have one type to catch
        // for bad syntax and bad members alike.
        throw DocumentError(std::string("not JSON: ") + e.what());
    }
}

template <class T>
T ReadDocument(std::string_view text) {
    Json j = Parse(text);
    // Starts from the defaults of T. A failure throws before the return, so the caller never
    // receives a half-read record.
    T out{};
    Read(j, "", out);
    return out;
}

Json Write(float v) {
    // A NaN or infinity survives Shortest but is printed as null, which reads back as the member's
    // default.
    return Shortest(v);
}
Json Write(AnimationType v) {
    // Written as its number, the form the reader expects, so renumbering the enumerators changes
    // the meaning of stored documents.
    return static_cast<std::int32_t>(v);
}
Json Write(engine::Vector3 v) {
    // A braced list of key and value pairs becomes an object, with its keys in the order listed.
    return Json{{"x", Write(v.x)}, {"y", Write(v.y)}, {"z", Write(v.z)}};
}
Json Write(engine::Color c) {
    return Json{{"r", Write(c.r)}, {"g", Write(c.g)}, {"b", Write(c.b)}, {"a", Write(c.a)}};
}

template <class T>
Json Write(const std::vector<T>& items) {
    // Made an array explicitly so that an empty list prints as [] and not null; reading null would
    // keep a default list instead of emptying it.
    Json a = Json::array();
    for (const auto& item : items)
        a.push_back(Write(item));
    return a;
}

Json Write(const PuzzleAudioClipInformation& c) {
    return Json{{"audioClipId", c.audioClipId}};
}

Json Write(const PuzzleAudioInformation& a) {
    Json j = Json::object();
    j["audioInformation"] = Write(a.audioInformation);
    j["puzzlePieceChangeId"] = a.puzzlePieceChangeId;
    j["levelCompleteId"] = a.levelCompleteId;
    return j;
}

Json Write(const PuzzleInformation& p) {
    Json j = Json::object();
    j["puzzlePrefabId"] = p.puzzlePrefabId;
    j["puzzlePieceCount"] = p.puzzlePieceCount;
    // Floats go through Write to get their short form; assigned directly, they would be widened to
    // double and show their binary error. Flags, integers and texts need no such step.
    j["fillPercentage"] = Write(p.fillPercentage);
    j["animated"] = p.animated;
    j["remoteTexture"] = p.remoteTexture;
    j["textureURL"] = p.textureURL;
    return j;
}

Json Write(const SceneInformation& s) {
    Json j = Json::object();
    j["sceneId"] = s.sceneId;
    j["puzzles"] = Write(s.puzzles);
    return j;
}

Json Write(const PuzzleConfiguration& c) {
    // Keys are printed in the order of these assignments, so moving a line changes the text but
    // not what it reads back as.
    Json j = Json::object();
    j["randomizeColor"] = c.randomizeColor;
    j["animateMaterial"] = c.animateMaterial;
    j["enableAvatar"] = c.enableAvatar;
    j["animationType"] = Write(c.animationType);
    j["sceneInformation"] = Write(c.sceneInformation);
    // An absent audio set stays absent, so that a written configuration reads back as it was.
    if (c.audioConfiguration)
        j["audioConfiguration"] = Write(*c.audioConfiguration);
    j["speed"] = Write(c.speed);
    j["textureCount"] = c.textureCount;
    j["texturePath"] = c.texturePath;
    j["usePuzzleCamera"] = c.usePuzzleCamera;
    j["useHighlight"] = c.useHighlight;
    return j;
}

Json Write(const PuzzleBoundaries& b) {
    return Json{
        {"minX", Write(b.minX)}, {"maxX", Write(b.maxX)}, {"minY", Write(b.minY)}, {"maxY", Write(b.maxY)}};
}

Json Write(const PuzzPiece& p) {
    Json j = Json::object();
    j["prefabId"] = p.prefabId;
    j["position"] = Write(p.position);
    j["rotation"] = Write(p.rotation);
    j["scale"] = Write(p.scale);
    j["point"] = p.point;
    return j;
}

Json Write(const Puzz& p) {
    Json j = Json::object();
    j["prefabId"] = p.prefabId;
    j["puzzPieces"] = Write(p.puzzPieces);
    // A nested record is written in full even where it equals the defaults, so a later change of a
    // default does not alter assets already saved.
    j["boundaries"] = Write(p.boundaries);
    j["puzzleScale"] = Write(p.puzzleScale);
    j["shellColor"] = Write(p.shellColor);
    j["popperSpeed"] = Write(p.popperSpeed);
    j["popperSpeedMin"] = Write(p.popperSpeedMin);
    j["popperSpeedMax"] = Write(p.popperSpeedMax);
    j["popperSpeedIncrement"] = Write(p.popperSpeedIncrement);
    return j;
}

}  // namespace

PuzzleConfiguration ReadPuzzleConfiguration(std::string_view json) {
    return ReadDocument<PuzzleConfiguration>(json);
}

std::string WritePuzzleConfiguration(const PuzzleConfiguration& configuration) {
    // Compact, on one line and with no line break at the end.
    return Dump(Write(configuration));
}

PuzzScriptable ReadPuzzScriptable(std::string_view json) {
    return ReadDocument<PuzzScriptable>(json);
}

std::string WritePuzzScriptable(const PuzzScriptable& asset) {
    // The outer "puzzle" key is the one ReadPuzzScriptable looks for; without it the layout would
    // be ignored as unknown members and read back as defaults.
    return Dump(Json{{"puzzle", Write(asset.puzzle)}}, kIndent) + "\n";
}

PuzzleAudioInformation ReadPuzzleAudioInformation(std::string_view json) {
    return ReadDocument<PuzzleAudioInformation>(json);
}

std::string WritePuzzleAudioInformation(const PuzzleAudioInformation& audio, bool indented) {
    // The line break at the end comes only with the indented form; both forms read back the same.
    return indented ? Dump(Write(audio), kIndent) + "\n" : Dump(Write(audio));
}

}  // namespace puzzle
