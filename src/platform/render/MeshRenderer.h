#pragma once
// What a client draws for an object: a mesh by resource path, its materials (one a submesh), shadow
// casting, and the component's enabled flag. Data only; the window's renderer reads it.
//
// Materials are shared until changed through material(): the first such call gives this renderer its
// own copy, so colouring one shell leaves the template's material and every other shell alone.

#include <engine/Component.h>
#include <render/Material.h>

#include <string>
#include <vector>

namespace render {

class MeshRenderer : public engine::Component {
  public:
    const std::string& mesh() const { return mesh_; }
    // Such as "Meshes/<puzzle id>/<piece id>"; empty for none.
    void SetMesh(std::string resourcePath) { mesh_ = std::move(resourcePath); }

    bool castShadows() const { return castShadows_; }
    void SetCastShadows(bool cast) { castShadows_ = cast; }

    // Drawn: enabled on an active object, with a mesh.
    bool visible() const { return isActiveAndEnabled() && !mesh_.empty(); }

    // The materials as assigned, possibly shared with other renderers.
    const std::vector<SharedMaterial>& sharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<SharedMaterial> materials);
    // The first material, or null.
    SharedMaterial sharedMaterial() const { return materials_.empty() ? nullptr : materials_.front(); }
    void SetSharedMaterial(SharedMaterial material);
    // Assigns a material as shared; the next material() call copies it.
    void SetMaterial(SharedMaterial material) { SetSharedMaterial(std::move(material)); }

    // This renderer's own instance of the first material, copied from the shared one on first use (an empty
    // material when there is none).
    Material& material();
    // Own instances of every material.
    std::vector<Material*> materials();

  private:
    Material& Instance(size_t i);

    std::string mesh_;
    bool castShadows_ = true;
    std::vector<SharedMaterial> materials_;
    std::vector<bool> owned_;  // materials_[i] is this renderer's own instance
};

}  // namespace render
