// Which processes send the game server's credential to the back-end: the game and shop servers, from
// key file keyPath + "oradel"; a player's application never.

#include "BackendSettings.h"

#include "backend/Oradel.h"
#include "backend/SecurityManager.h"

#include <engine/LogCapture.h>

#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testing_support::GameHarness;

TEST(OradelRoles, TheServersSendTheirKeyFilesCredentialAndSaySoWhenItIsMissing) {
    const auto keys = testing_support::FreshTempDir("oradel-keys");
    // Joining an empty name leaves a trailing separator, so keyPath + "oradel" names a file inside
    // the folder.
    const std::string keyPath = (keys / "").string();
    struct Case {
        const char* role;
        bool keyFile;
        const char* credential;
        bool warned;
    };
    // The Menu row has a readable key file and still expects an empty credential without a
    // warning: the role decides, not the file. The third row has a server role but no file, which
    // gives an empty credential and the warning.
    const Case cases[] = {
        {"Server", true, "the-credential", false},
        {"Shop", true, "the-credential", false},
        {"Server", false, "", true},
        {"Menu", true, "", false},
    };
    const auto protection = backend_server::ReadProtectionSettings(
        std::filesystem::path(PUZZLER_SOURCE_DIR) / "data", std::nullopt);
    for (const Case& c : cases) {
        if (c.keyFile) {
            // The temporary stream closes at the end of this statement, so the whole file is on
            // disk before the process starts.
            std::ofstream(keys / "oradel")
                << SecurityManager::Encrypt(protection.securityKey, protection.securityIv, "the-credential");
        }
        GameHarness h;
        // Capturing begins before Start, so lines logged during start-up are seen.
        engine::log::Capture log;
        auto& p = h.Start(std::string("p-") + c.role, c.role,
                          {{"useTestServer", "true"},
                           {"clientAccessKey", "client-key"},
                           {"keyPath", keyPath},
                           {"enableGLYX", "true"},
                           {"oradelUrl", "http://127.0.0.1:1/"}});
        {
            // The scope makes this process's World current for the Singleton lookup and ends
            // before the next harness is made.
            engine::World::Scope scope(*p.world);
            EXPECT_EQ(Oradel::Singleton()->serverCredential, c.credential) << c.role;
        }
        EXPECT_EQ(log.Contains("oradel: the back-end will refuse"), c.warned) << c.role;
        // Whatever the role, no log line may contain the credential in plain text.
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.text.find("the-credential"), std::string::npos) << line.text;
        // Without this, the row with no key file would find the one left by the row before.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(keys / "oradel");
    }
    std::filesystem::remove_all(keys);
}

}  // namespace
