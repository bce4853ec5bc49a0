/*
 * Checks how a render::Material keeps its named properties and how MeshRenderer components share
 * or own materials. The Material tests work on bare objects, while the renderer tests need a
 * World, because a renderer exists only as a component of one of its objects. Reading through
 * material() gives a renderer its own copy on first use, and sharedMaterial() then returns that
 * copy, so the checks compare both against the material that was handed in. The last test follows
 * visible() through its three conditions.
 */
#include <engine/World.h>
#include <gtest/gtest.h>
#include <render/Material.h>
#include <render/MeshRenderer.h>

#include <filesystem>

namespace {

using engine::Color;
using render::Material;
using render::MeshRenderer;
using render::Texture;

// Image is only declared here: a texture holds it by reference and never looks inside, so any distinct
// shared pointer stands in for a picture.
std::shared_ptr<const render::Image> Picture() {
    // The returned pointer shares ownership of this one char but carries its address under the
    // Image type. Two pictures alive together therefore differ in address, and the last release
    // deletes a char, not an Image.
    auto owner = std::make_shared<char>();
    return {owner, reinterpret_cast<const render::Image*>(owner.get())};
}

TEST(Material, PropertiesKeepOneKindAndConvertOnlyBetweenNumbers) {
    Material m("piece", "Puzzle/Piece");
    EXPECT_FALSE(m.HasProperty("_alpha"));
    EXPECT_EQ(m.GetFloat("_alpha"), 0);
    EXPECT_EQ(m.GetColor("_color"), Color::clear());
    EXPECT_TRUE(m.GetTexture("_puzzleImage").empty());

    const std::uint64_t before = m.revision();
    m.SetFloat("_alpha", 0.5f);
    m.SetInt("_mode", 3);
    m.SetColor("_color", {1, 0.9215686f, 0.0156863f, 1});
    auto picture = Picture();
    m.SetTexture("_puzzleImage", {picture, ""});
    // Four sets raise the revision by exactly four, one for each call.
    EXPECT_EQ(m.revision(), before + 4);

    EXPECT_TRUE(m.HasProperty("_alpha"));
    EXPECT_FLOAT_EQ(m.GetFloat("_alpha"), 0.5f);
    EXPECT_EQ(m.GetInt("_mode"), 3);
    EXPECT_FLOAT_EQ(m.GetFloat("_mode"), 3.0f);
    // Read as an int, 0.5 loses its fraction and gives 0; the int 3 above reads as 3.0 without
    // loss.
    EXPECT_EQ(m.GetInt("_alpha"), 0);
    EXPECT_EQ(m.GetColor("_color"), (Color{1, 0.9215686f, 0.0156863f, 1}));
    EXPECT_EQ(m.GetTexture("_puzzleImage").image, picture);
    // Another kind read from a property gives that kind's zero; setting another kind replaces it.
    EXPECT_EQ(m.GetColor("_alpha"), Color::clear());
    EXPECT_EQ(m.GetFloat("_color"), 0);
    m.SetColor("_alpha", Color::white());
    EXPECT_EQ(m.GetFloat("_alpha"), 0);
    // The colour took over the entry of _alpha, so there are still four names: _alpha, _mode,
    // _color and _puzzleImage.
    EXPECT_EQ(m.properties().size(), 4u);
}

TEST(Material, CopyIsAnIndependentInstanceThatSharesPictures) {
    Material original("piece");
    auto picture = Picture();
    original.SetTexture("_puzzleImage", {picture, "Textures/default"});
    original.SetFloat("_alpha", 1);
    Material copy = original;
    copy.SetFloat("_alpha", 0.25f);
    EXPECT_EQ(original.GetFloat("_alpha"), 1);
    // The picture is compared by address: copying a material copies the pointer, not the image.
    EXPECT_EQ(copy.GetTexture("_puzzleImage").image.get(), picture.get());
    EXPECT_EQ(copy.GetTexture("_puzzleImage").path, "Textures/default");
}

class MeshRendererTest : public ::testing::Test {
  protected:
    // Static, because it runs in the initialiser of world_, while the fixture is still being
    // constructed.
    static engine::WorldOptions Options() {
        engine::WorldOptions o;
        o.clock = std::make_shared<engine::VirtualClock>();
        o.seed = 1;
        o.dataDir = std::filesystem::path(::testing::TempDir()) / "render-world";
        return o;
    }
    engine::World world_{Options()};
};

TEST_F(MeshRendererTest, ChangingOneRenderersMaterialLeavesTheSharedOneAlone) {
    auto shellMaterial = std::make_shared<Material>("shell");
    shellMaterial->SetColor("_color", Color::white());
    auto& a = world_.CreateObject("a_shell").AddComponent<MeshRenderer>();
    auto& b = world_.CreateObject("b_shell").AddComponent<MeshRenderer>();
    a.SetMaterial(shellMaterial);
    b.SetMaterial(shellMaterial);

    // The first material() call replaces the shared material with a copy of a's own. The next call
    // must return that same copy, or the colour set here would be lost when _intensity is set.
    a.material().SetColor("_color", {1, 0, 0, 1});
    a.material().SetFloat("_intensity", 1);  // the same instance again
    EXPECT_EQ(a.material().GetColor("_color"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(a.sharedMaterial()->GetFloat("_intensity"), 1);
    EXPECT_EQ(shellMaterial->GetColor("_color"), Color::white());
    EXPECT_FALSE(shellMaterial->HasProperty("_intensity"));
    EXPECT_EQ(b.sharedMaterial(), shellMaterial);
    // This call gives b its own copy too, which starts from the shared values and so is still
    // white.
    EXPECT_EQ(b.material().GetColor("_color"), Color::white());

    // Assigning a material makes it shared again: the next change copies it once more.
    auto highlight = std::make_shared<Material>("highlight");
    a.SetMaterial(highlight);
    a.material().SetFloat("_alpha", 0.5f);
    EXPECT_FALSE(highlight->HasProperty("_alpha"));
    // A renderer without materials gets an empty one of its own.
    auto& bare = world_.CreateObject("bare").AddComponent<MeshRenderer>();
    bare.material().SetColor("_wallColor", {0.2f, 0.4f, 0.6f, 1});
    EXPECT_EQ(bare.sharedMaterial()->GetColor("_wallColor"), (Color{0.2f, 0.4f, 0.6f, 1}));
}

TEST_F(MeshRendererTest, VisibleNeedsAMeshAnEnabledRendererAndAnActiveObject) {
    engine::GameObject& o = world_.CreateObject("piece");
    auto& r = o.AddComponent<MeshRenderer>();
    // Without a mesh the new renderer is not visible, although it is enabled and its object is
    // active. From here one condition changes at a time, and the renderer is enabled again before
    // the object is switched off, so each false has a single cause.
    EXPECT_FALSE(r.visible());
    r.SetMesh("Meshes/puzzle_48_a/piece_01");
    EXPECT_TRUE(r.visible());
    r.SetEnabled(false);
    EXPECT_FALSE(r.visible());
    r.SetEnabled(true);
    o.SetActive(false);
    EXPECT_FALSE(r.visible());
}

}  // namespace
