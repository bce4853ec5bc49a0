#pragma once
// The player's remapped bindings: (binding id, path) pairs kept in "bindings.json" in the persistent data
// folder and applied over the asset's paths. An empty path unbinds. A file that cannot be read or applied
// is kept aside as "bindings.json.damaged", never overwritten, and the asset's bindings apply.

#include <input/ActionAsset.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace input {

class BindingOverrides {
  public:
    static constexpr const char* kFileName = "bindings.json";

    BindingOverrides() = default;
    explicit BindingOverrides(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }
    // Reads the file (a missing one is no overrides); a damaged one is put aside with a line on stderr.
    void Load(const ActionAsset& asset);
    // The override of the binding with this id, or null.
    const std::string* Find(std::string_view bindingId) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // Each changes the overrides and saves them. They return an empty text when done, else why not
    // (a binding that does not exist, a path naming no control that fits, a file that cannot be written),
    // and then nothing has changed.
    std::string Bind(const ActionAsset& asset, std::string_view numberOrId, std::string_view path);
    std::string Unbind(const ActionAsset& asset, std::string_view numberOrId);
    std::string Reset();

    // Replaces the path of a binding for this run only (the XR hand of a left-handed player).
    void SetUnsaved(std::string bindingId, std::string path);

  private:
    std::string Store(std::vector<std::pair<std::string, std::string>> next);

    std::filesystem::path file_;
    std::vector<std::pair<std::string, std::string>> entries_;
    std::vector<std::pair<std::string, std::string>> unsaved_;
};

}  // namespace input
