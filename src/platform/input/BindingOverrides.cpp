/*
 * Keeps the player's changed binding paths and reads and writes them as JSON. Load replaces the
 * saved list in one step after Parse has accepted the whole document, so one bad entry rejects
 * them all. Bind, Unbind and Reset each build a complete new list and hand it to Store, which
 * writes the file before it touches the list in memory. A second list, filled by SetUnsaved, lives
 * beside the saved one: it is not written, and Find looks there first.
 */
#include <input/BindingOverrides.h>

#include <engine/AtomicFile.h>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace input {

namespace {

using json = nlohmann::ordered_json;

// Why the document cannot be applied, or empty; `out` gets its entries.
std::string Parse(const ActionAsset& asset, const std::string& text,
                  std::vector<std::pair<std::string, std::string>>& out) {
    // With exceptions turned off the parser returns a discarded value for malformed text, which is
    // tested before anything else is asked of it.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return "it is not JSON";
    // The order matters: operator[] on a mutable JSON object inserts a missing key, so contains()
    // has to come first.
    if (!doc.is_object() || !doc.contains("bindings") || !doc["bindings"].is_array())
        return "it has no \"bindings\" list";
    for (auto& entry : doc["bindings"]) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() ||
            !entry.contains("path") || !entry["path"].is_string())
            return "an entry is not {\"id\": text, \"path\": text}";
        std::string id = entry["id"].get<std::string>(), path = entry["path"].get<std::string>();
        int m = 0, b = 0;
        // Entries are written by binding id; a number would mean another binding after an asset change.
        if (!asset.FindBinding(id, m, b) || asset.maps[m].bindings[b].id != id)
            return "no binding has the id \"" + id + "\"";
        if (std::string why = CheckBindingPath(asset.maps[m], asset.maps[m].bindings[b], path); !why.empty())
            return why;
        // Two entries for one id would make the result depend on their order, since Find stops at
        // the first match.
        for (auto& [seen, unused] : out) {
            if (seen == id)
                return "binding \"" + id + "\" is overridden twice";
        }
        out.emplace_back(std::move(id), std::move(path));
    }
    return "";
}

}  // namespace

void BindingOverrides::Load(const ActionAsset& asset) {
    // Cleared before reading, so every failure below leaves no saved overrides. Unsaved ones are
    // untouched.
    entries_.clear();
    std::optional<std::string> text;
    std::string why;
    try {
        text = engine::ReadWholeFile(file_);
    } catch (const std::exception& e) {
        why = e.what();
    }
    // No text and no error means there is nothing to read. Past this line an empty `why`
    // guarantees that `text` holds a value.
    if (!text && why.empty())
        return;
    std::vector<std::pair<std::string, std::string>> read;
    if (why.empty())
        why = Parse(asset, *text, read);
    if (why.empty()) {
        entries_ = std::move(read);
        return;
    }
    // Kept for whoever wants to mend it; the asset's bindings apply until the player remaps again.
    auto aside = file_;
    aside += ".damaged";
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec)
        std::fprintf(stderr,
                     "puzzler: remapped bindings in %s not applied (%s); it could not be kept as %s: %s\n",
                     file_.string().c_str(), why.c_str(), aside.string().c_str(), ec.message().c_str());
    else
        std::fprintf(stderr, "puzzler: remapped bindings in %s not applied (%s); the file is kept as %s\n",
                     file_.string().c_str(), why.c_str(), aside.string().c_str());
}

// The pointer leads into one of the lists, so it is good only until the next call that changes
// them.
const std::string* BindingOverrides::Find(std::string_view bindingId) const {
    for (auto& [id, path] : unsaved_) {
        if (id == bindingId)
            return &path;
    }
    for (auto& [id, path] : entries_) {
        if (id == bindingId)
            return &path;
    }
    return nullptr;
}

std::string BindingOverrides::Store(std::vector<std::pair<std::string, std::string>> next) {
    json doc = json::object();
    // Made even when there are no entries: after Reset the file holds an empty list, which Parse
    // accepts, while a missing "bindings" would be refused.
    doc["bindings"] = json::array();
    for (auto& [id, path] : next)
        doc["bindings"].push_back({{"id", id}, {"path", path}});
    try {
        // dump() stands inside the try because it throws on text that is not valid UTF-8.
        engine::WriteFileAtomically(file_, doc.dump(2) + "\n");
    } catch (const std::exception& e) {
        return std::string("the bindings could not be saved: ") + e.what();
    }
    // Reached only after a successful write, so memory and file agree and a failed save keeps the
    // old overrides.
    entries_ = std::move(next);
    return "";
}

std::string BindingOverrides::Bind(const ActionAsset& asset, std::string_view numberOrId,
                                   std::string_view path) {
    int m = 0, b = 0;
    if (!asset.FindBinding(numberOrId, m, b))
        return "no binding is numbered or has the id \"" + std::string(numberOrId) + "\"";
    const BindingDef& def = asset.maps[m].bindings[b];
    if (std::string why = CheckBindingPath(asset.maps[m], def, path); !why.empty())
        return why;
    auto next = entries_;
    // The old entry goes first, so an id occurs at most once. The id comes from the asset, as the
    // caller may have given a number, which Parse would refuse on the next Load.
    std::erase_if(next, [&](auto& e) { return e.first == def.id; });
    // A path back to the asset's own is no override at all.
    if (path != def.path)
        next.emplace_back(def.id, std::string(path));
    return Store(std::move(next));
}

std::string BindingOverrides::Unbind(const ActionAsset& asset, std::string_view numberOrId) {
    // An empty path is stored like any other override, unless the asset's own path is empty too,
    // when the entry is dropped.
    return Bind(asset, numberOrId, "");
}

std::string BindingOverrides::Reset() {
    // Unsaved overrides survive this and still win in Find.
    return Store({});
}

// The id and path are taken unchecked. A later call for the same id replaces the earlier one.
void BindingOverrides::SetUnsaved(std::string bindingId, std::string path) {
    std::erase_if(unsaved_, [&](auto& e) { return e.first == bindingId; });
    unsaved_.emplace_back(std::move(bindingId), std::move(path));
}

}  // namespace input
