// SDL for the tests that drive input: the dummy video driver (no display needed) and game controllers, so that
// events travel through SDL's own queue and virtual controllers report as plugged-in gamepads.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

namespace {

class SdlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

}  // namespace
