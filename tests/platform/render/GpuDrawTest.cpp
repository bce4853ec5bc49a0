// The renderer under Xvfb (Mesa llvmpipe): a known mesh and picture drawn off the screen, read back at
// chosen pixels.

#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <engine/World.h>
#include <render/Camera.h>
#include <render/Image.h>
#include <render/LineRenderer.h>
#include <render/Mesh.h>
#include <render/MeshRenderer.h>
#include <render/TextMesh.h>
#include <render/gpu/Offscreen.h>
#include <render/gpu/Renderer.h>
#include <window/Window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Used for width and height of both window and target, so a world unit covers as many pixels
// across as down.
constexpr int kSide = 200;
constexpr int kTolerance = 8;  // a channel's distance from the expected value, of 255
// The quad has this layer to itself, so a test can hide it and keep what it adds on the default
// layer.
constexpr int kQuadLayer = 9;

struct Rgb {
    int r, g, b;
};

// A picture in quarters: red, green on the top half; blue, yellow on the bottom half. Each quarter is
// wide enough that filtering at the sampled points sees only its own colour.
std::shared_ptr<render::Image> Quadrants() {
    constexpr int kHalf = 8;
    auto image = std::make_shared<render::Image>();
    image->width = image->height = 2 * kHalf;
    const Rgb quarter[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 0}}};
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // Integer division picks the quarter: 0 to 7 give 0, 8 to 15 give 1. Row 0 is the top
            // of the picture.
            const Rgb c = quarter[y / kHalf][x / kHalf];
            image->pixels.insert(image->pixels.end(),
                                 {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
        }
    }
    return image;
}

// A 2 x 2 quad in the z = 0 plane facing -z, its texture coordinates covering the whole picture.
render::Mesh Quad() {
    render::Mesh m;
    m.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    m.normals.assign(4, {0, 0, -1});
    // v = 1 belongs to the upper corners, so it runs upwards while the picture's rows run
    // downwards. The first row must therefore appear at the top.
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles run clockwise as seen from the camera at z = -5. Swapping two indices of one
    // would turn it away from the viewer.
    m.triangles = {0, 2, 1, 0, 3, 2};
    // One part, starting at index 0 and covering all six indices.
    m.subMeshes = {{0, 6}};
    return m;
}

class GpuDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and GoogleTest skips the test body but still runs
        // TearDown, which therefore has to cope with members that were never set.
        ASSERT_FALSE(display.display().empty()) << "Xvfb did not start: " << display.stderr();
        root = testing_support::FreshTempDir("gpu-draw");
        // Written to disk because the renderer takes its mesh by a path, which is looked up under
        // resourceRoot.
        render::SaveMesh(root / "Meshes/test/quad.mesh", Quad());
        engine::WorldOptions o;
        o.clock = std::make_shared<engine::VirtualClock>();
        o.resourceRoot = root;
        o.dataDir = root / "data";
        world = std::make_unique<engine::World>(std::move(o));
        scope.emplace(*world);
        window::WindowSettings s;
        s.hidden = true;
        s.width = s.height = kSide;
        win = &window::Window::Open(*world, s);
        // Created after the window, since the drawing context has to exist first.
        target = std::make_unique<render::OffscreenTarget>(kSide, kSide);

        auto& eye = world->CreateObject("Main Camera");
        eye.transform().SetPosition({0, 0, -5});
        camera = &eye.AddComponent<render::Camera>();
        camera->backgroundColor = engine::Color::black();

        auto& quad = world->CreateObject("Quad");
        quad.SetLayer(kQuadLayer);
        renderer = &quad.AddComponent<render::MeshRenderer>();
        renderer->SetMesh("Meshes/test/quad.mesh");
        material = std::make_shared<render::Material>("Piece", "piece");
        material->SetTexture("_puzzleImage", render::Texture{Quadrants(), {}});
        material->SetFloat("_alpha", 1);
        renderer->SetSharedMaterial(material);
        world->Tick();
    }
    void TearDown() override {
        // Undone in reverse order: the target was made after the window, and the scope refers to
        // the world, so both go before the world does.
        target.reset();
        scope.reset();
        world.reset();
    }

    // The pixels must be read while the target is still bound. Each call replaces stats, so a test
    // sees the numbers of its latest drawing only.
    render::Image Draw() {
        target->Bind();
        stats = win->renderer().Draw(*world, *camera, kSide, kSide);
        render::Image shot = target->Read();
        target->Unbind();
        return shot;
    }
    // The quad covers the middle of the picture: about 35 pixels each side of the centre.
    static Rgb At(const render::Image& image, int x, int y) {
        // Pixels lie row by row from the top, kChannels bytes each. There is no bounds check, so x
        // and y must be inside the picture.
        const auto* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * render::Image::kChannels];
        return {p[0], p[1], p[2]};
    }
    static void ExpectNear(Rgb got, Rgb want, const char* where) {
        EXPECT_NEAR(got.r, want.r, kTolerance) << where;
        EXPECT_NEAR(got.g, want.g, kTolerance) << where;
        EXPECT_NEAR(got.b, want.b, kTolerance) << where;
    }

    // Declared first and so destroyed last, after everything that was opened on the display.
    testing_support::XvfbDisplay display;
    std::filesystem::path root;
    std::unique_ptr<engine::World> world;
    std::optional<engine::World::Scope> scope;
    // Not owned, like camera and renderer below: they point at things made in the world and must
    // not be used once it is reset.
    window::Window* win = nullptr;
    std::unique_ptr<render::OffscreenTarget> target;
    render::Camera* camera = nullptr;
    render::MeshRenderer* renderer = nullptr;
    render::SharedMaterial material;
    render::DrawStats stats;
};

// Half of the quad's 35 pixels from the centre, which is the middle of each quarter and far from
// its edges. Pixel y grows downwards, so kTop is the smaller value.
constexpr int kLeft = kSide / 2 - 17, kRight = kSide / 2 + 17, kTop = kSide / 2 - 17,
              kBottom = kSide / 2 + 17;

TEST_F(GpuDrawTest, PictureShowsEachRegionWhereItsTextureCoordinatesPutIt) {
    const render::Image shot = Draw();
    EXPECT_EQ(stats.drawCalls, 1);
    ExpectNear(At(shot, kLeft, kTop), {255, 0, 0}, "top left");
    ExpectNear(At(shot, kRight, kTop), {0, 255, 0}, "top right");
    ExpectNear(At(shot, kLeft, kBottom), {0, 0, 255}, "bottom left");
    ExpectNear(At(shot, kRight, kBottom), {255, 255, 0}, "bottom right");
    ExpectNear(At(shot, 5, 5), {0, 0, 0}, "background");
}

TEST_F(GpuDrawTest, AlphaBlendsAndTheCullingMaskHidesALayer) {
    material->SetFloat("_alpha", 0.5f);
    render::Image shot = Draw();
    EXPECT_EQ(stats.transparent, 1);
    // Half of 255 is 127.5, over a black background that adds nothing. Over blue, the background
    // gives its own half as well.
    ExpectNear(At(shot, kLeft, kTop), {128, 0, 0}, "half red over black");

    camera->backgroundColor = {0, 0, 1, 1};
    shot = Draw();
    ExpectNear(At(shot, kRight, kTop), {0, 128, 128}, "half green over blue");

    camera->Hide(kQuadLayer);
    shot = Draw();
    // Nothing is drawn, but the target must still be cleared, or the quad of the previous drawing
    // would remain.
    EXPECT_EQ(stats.drawCalls, 0);
    ExpectNear(At(shot, kRight, kTop), {0, 0, 255}, "layer out of the mask: background only");
    camera->Show(kQuadLayer);
    shot = Draw();
    ExpectNear(At(shot, kRight, kTop), {0, 128, 128}, "back in the mask");
}

TEST_F(GpuDrawTest, UploadsOnceAndReadsAMaterialAgainOnlyWhenItChanges) {
    // The counts add up over the renderer's life, so a value of 1 after two drawings shows that
    // the second one reused everything.
    Draw();
    Draw();
    auto counts = win->renderer().cacheCounts();
    EXPECT_EQ(counts.meshes, 1);
    EXPECT_EQ(counts.textureUploads, 1);
    EXPECT_EQ(counts.materialUpdates, 1);

    renderer->material().SetFloat("_intensity", 0.3f);  // the renderer's own copy: a new material
    Draw();
    counts = win->renderer().cacheCounts();
    EXPECT_EQ(counts.materialUpdates, 2);
    EXPECT_EQ(counts.textureUploads, 1) << "the copy shares the picture";
    // This returns the copy made above and not another one, so the change costs one more update.
    renderer->material().SetColor("_color", {0, 0, 0, 1});
    Draw();
    EXPECT_EQ(win->renderer().cacheCounts().materialUpdates, 3);
}

TEST_F(GpuDrawTest, AMissingMeshIsSkippedAndTheRestStillDraws) {
    auto& broken = world->CreateObject("Broken");
    // No such file is written in SetUp, so loading it must fail without stopping the drawing.
    broken.AddComponent<render::MeshRenderer>().SetMesh("Meshes/test/none.mesh");
    broken.GetComponent<render::MeshRenderer>()->SetSharedMaterial(material);
    const render::Image shot = Draw();
    // Only the quad counts; the renderer without a mesh is left out of the number.
    EXPECT_EQ(stats.renderers, 1);
    ExpectNear(At(shot, kLeft, kTop), {255, 0, 0}, "the quad");
}

TEST_F(GpuDrawTest, TextAndLinesDrawInTheirColour) {
    camera->Hide(kQuadLayer);
    auto& label = world->CreateObject("Score");
    auto& text = label.AddComponent<render::TextMesh>();
    text.text = "8888";
    text.characterSize = 1;
    text.color = {1, 0, 0, 1};
    auto& pointer = world->CreateObject("Pointer").AddComponent<render::LineRenderer>();
    // At z = -1 the line is 4 units from the eye, nearer than the label at z = 0.
    pointer.positions = {{-2, -2, -1}, {-1.5f, -1.5f, -1}};
    pointer.width = 0.1f;
    pointer.color = {0, 1, 0, 1};

    const render::Image shot = Draw();
    EXPECT_EQ(stats.drawCalls, 2);
    int red = 0;
    for (int y = kTop; y <= kBottom; ++y) {
        // Wider than the quad's sample points: x from 63 to 137 and y from 83 to 117, 2625 pixels
        // in all.
        for (int x = kLeft - 20; x <= kRight + 20; ++x) {
            const Rgb c = At(shot, x, y);
            // Counts clearly red pixels only, so edges blended with the background are left out.
            red += c.r > 200 && c.g < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 50) << "the digits cover part of the middle";
    // The segment's middle, (-1.75, -1.75) at depth 4 from the eye: 1.75 / (4 tan 30°) of the half side off.
    ExpectNear(At(shot, kSide / 2 - 76, kSide / 2 + 76), {0, 255, 0}, "the line");
}

}  // namespace
