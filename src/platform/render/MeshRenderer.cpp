/*
 * Gives a renderer private materials on first use. materials_ and owned_ run in parallel, so a
 * method that grows or replaces one does the same to the other; assigning clears the flag, and
 * Instance sets it after swapping the shared pointer for a copy.
 */
#include <render/MeshRenderer.h>

namespace render {

void MeshRenderer::SetSharedMaterials(std::vector<SharedMaterial> materials) {
    materials_ = std::move(materials);
    owned_.assign(materials_.size(), false);
}

void MeshRenderer::SetSharedMaterial(SharedMaterial material) {
    if (materials_.empty()) {
        materials_.push_back(std::move(material));
        owned_.push_back(false);
        return;
    }
    materials_.front() = std::move(material);
    owned_.front() = false;
}

Material& MeshRenderer::Instance(size_t i) {
    if (!owned_[i]) {
        // A null slot becomes an empty material, so there is something to refer to.
        materials_[i] =
            materials_[i] ? std::make_shared<Material>(*materials_[i]) : std::make_shared<Material>();
        owned_[i] = true;
    }
    return *materials_[i];
}

Material& MeshRenderer::material() {
    if (materials_.empty()) {
        materials_.push_back(nullptr);
        owned_.push_back(false);
    }
    return Instance(0);
}

std::vector<Material*> MeshRenderer::materials() {
    std::vector<Material*> out;
    for (size_t i = 0; i < materials_.size(); ++i)
        out.push_back(&Instance(i));
    return out;
}

}  // namespace render
