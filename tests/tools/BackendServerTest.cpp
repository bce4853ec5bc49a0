// The back-end over real HTTP on loopback, serving the content that ships in data/backend.

#include "BackendServer.h"
#include "BackendSettings.h"
#include "Catalog.h"

#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PuzzleJson.h"

#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"

#include <engine/AtomicFile.h>
#include <eth/PersonalMessage.h>
#include <eth/Secp256k1.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stb_image.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using backend_server::BackendServer;

const fs::path kBackendData = fs::path(PUZZLER_SOURCE_DIR) / "data" / "backend";
constexpr const char* kMatch = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A back-end on any free loopback port with the shipped protection settings and its accounts in memory.
backend_server::BackendOptions Options(const fs::path& dataDir, int port = 0) {
    // The settings lie one folder up, in data. BackendClock reads the same ones, so its requests
    // are encrypted with the key and IV that the server was given.
    const auto protection = backend_server::ReadProtectionSettings(kBackendData.parent_path(), std::nullopt);
    backend_server::BackendOptions options;
    options.port = port;
    options.dataDir = dataDir;
    options.securityKey = protection.securityKey;
    options.securityIv = protection.securityIv;
    return options;
}

class Backend : public ::testing::Test {
  protected:
    // One server serves the whole suite, started before its first test and deleted after its last,
    // so these tests share its state and its port.
    static void SetUpTestSuite() {
        server = new BackendServer;
        server->Start(Options(kBackendData));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", server->port());
        return client.Get(path.c_str());
    }
    // The query is appended after matchId, so it has to begin with an ampersand. The body is
    // parsed by the reader from the puzzle code, not by one written for the test.
    PuzzleConfiguration Configuration(const std::string& query) {
        auto res = Get("/index.cfm?event=puzzle.json&matchId=" + std::string(kMatch) + query);
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return puzzle::ReadPuzzleConfiguration(res->body);
    }
    static BackendServer* server;
};
BackendServer* Backend::server = nullptr;

TEST_F(Backend, ConfigurationNamesShippedPuzzlesWithPicturesServedHere) {
    const PuzzleConfiguration config = Configuration("&matchMode=BATTLE");
    ASSERT_GE(config.sceneInformation.size(), 2u);
    // The configuration must also fit, once compressed, into the fixed capacity that the puzzle
    // code declares for it.
    EXPECT_LE(puzzle::CompressConfigurationUnchecked(config).size(),
              puzzle::kCompressedConfigurationCapacity);
    for (const SceneInformation& scene : config.sceneInformation) {
        ASSERT_FALSE(scene.puzzles.empty());
        for (const PuzzleInformation& p : scene.puzzles) {
            // The request gave no prefabLimit, so 16 pieces is the bound expected without one.
            EXPECT_LE(p.puzzlePieceCount, 16);
            EXPECT_TRUE(
                fs::exists(kBackendData.parent_path() / "GameObjects/Puzz" / (p.puzzlePrefabId + ".json")));
            // An absolute address of this server, which answers with a picture.
            const std::string prefix = server->baseUrl();
            ASSERT_EQ(p.textureURL.substr(0, prefix.size()), prefix);
            // Get adds host and port itself, so the base address is cut off and only the path is
            // asked for.
            auto res = Get("/" + p.textureURL.substr(prefix.size()));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
            int w = 0, h = 0, n = 0;
            // Reads the picture's header from the body, so a right Content-Type on something that
            // is no picture still fails.
            EXPECT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(res->body.data()),
                                              static_cast<int>(res->body.size()), &w, &h, &n));
        }
    }
}

TEST_F(Backend, LimitAndUnlockedPuzzlesChooseThePuzzles) {
    // The first query unlocks puzzles 1, 7 and 8, the second names none; the limit of 12 pieces
    // has to hold in both. The query is printed on failure to tell them apart.
    for (const auto* p :
         {"&matchMode=NORMAL&prefabLimit=12&puzzles=1,7,8", "&matchMode=jigsaw&prefabLimit=12"}) {
        // The loop runs over a member of a temporary; binding to that member keeps the whole
        // configuration alive until the loop ends.
        for (const auto& scene : Configuration(p).sceneInformation) {
            for (const auto& puzzle : scene.puzzles)
                EXPECT_LE(puzzle.puzzlePieceCount, 12) << p;
        }
    }
    // Puzzles 7 and 8 are the 12-piece ones of the shipped catalog.
    std::set<std::string> played;
    for (const auto& scene : Configuration("&matchMode=NORMAL&prefabLimit=12&puzzles=7,8").sceneInformation) {
        for (const auto& puzzle : scene.puzzles)
            played.insert(puzzle.puzzlePrefabId);
    }
    // Comparing whole sets asks for both puzzles and no third one; a puzzle that appears in
    // several scenes counts once.
    EXPECT_EQ(played, (std::set<std::string>{"puzzle_12_a", "puzzle_12_b"}));
}

TEST_F(Backend, BadParametersAreRefusedWithAPlainMessage) {
    const std::string match = "&matchId=" + std::string(kMatch);
    // Each pair is a request and a word its refusal must contain, so a request refused for another
    // reason fails the test. Mode names are case-sensitive: battle is refused where BATTLE is
    // accepted. A list with an empty entry, such as 3,,7, is refused as a whole.
    const std::pair<std::string, std::string> cases[] = {
        {"/index.cfm", "event is missing"},
        {"/index.cfm?event=block.nothing", "unknown event"},
        {"/index.cfm?event=puzzle.json&matchMode=BATTLE", "matchId"},
        {"/index.cfm?event=puzzle.json&matchId=12345&matchMode=BATTLE", "matchId"},
        {"/index.cfm?event=puzzle.json" + match, "matchMode"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=battle", "matchMode"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=SHOP", "matchMode"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=BATTLE&prefabLimit=-3", "prefabLimit"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=BATTLE&prefabLimit=ten", "prefabLimit"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=BATTLE&prefabLimit=48&puzzles=3,,7", "puzzles"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=BATTLE&prefabLimit=48&puzzles=3;drop",
         "puzzles"},
        {"/index.cfm?event=puzzle.json" + match + "&matchMode=BATTLE&matchMode=NORMAL", "given twice"},
    };
    for (const auto& [path, mentions] : cases) {
        auto res = Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 400) << path;
        EXPECT_NE(res->body.find(mentions), std::string::npos) << path << " -> " << res->body;
    }
    // The server goes on answering.
    EXPECT_EQ(Get("/index.cfm?event=puzzle.available")->status, 200);
}

TEST_F(Backend, ListingOffersEveryPuzzleWithItsPieceItemsAndPictures) {
    auto res = Get("/index.cfm?event=puzzle.available");
    ASSERT_TRUE(res);
    auto boxes = nlohmann::json::parse(res->body);
    ASSERT_TRUE(boxes.is_array());
    ASSERT_EQ(boxes.size(), 10u);
    std::set<int> tokens;
    // A starting value for the minimum, above the ids expected here; the first lower id replaces
    // it.
    int lowest = 1 << 30;
    for (const auto& box : boxes) {
        const std::string uuid = box.at("uuid");
        // Exactly uuid and pieces: a further field in the listing would fail here.
        ASSERT_EQ(box.size(), 2u);
        EXPECT_EQ(Get("/images/pieces/" + uuid + "/puzzle.png")->status, 200);
        for (const auto& item : box.at("pieces")) {
            EXPECT_TRUE(item.at("id").is_number_integer());
            // insert reports false for an id already seen. The set spans all boxes, so an id may
            // not come back in another box either.
            EXPECT_TRUE(tokens.insert(item.at("id").get<int>()).second);
            lowest = std::min(lowest, item.at("id").get<int>());
            EXPECT_FALSE(item.at("name").get<std::string>().empty());
            EXPECT_TRUE(item.at("description").is_string());
        }
        // Only the first piece's picture is fetched for each box; at() throws, and so fails the
        // test, if a box has no pieces.
        const std::string image = box.at("pieces").at(0).at("image");
        auto picture = Get("/images/pieces/" + uuid + "/" + image);
        EXPECT_EQ(picture->status, 200);
        EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    }
    // Together with the uniqueness check above, this ties the start of the numbering to the
    // catalog's constant.
    EXPECT_EQ(lowest, content::kFirstTokenId);
}

TEST_F(Backend, ServesTheClearImageAndPathsWithDoubleSlashesButNoOtherFiles) {
    EXPECT_EQ(Get("//assets/images/clear.png")->status, 200);
    EXPECT_EQ(Get("/assets/images/clear.png")->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(Get("//index.cfm?event=puzzle.available")->status, 200);
    // In turn: a way out of the picture folder with plain dots, the same with escaped dots and
    // slash, an unknown puzzle, an unknown file of a known puzzle, and the catalog itself. Each
    // must be answered with 404; a dropped connection does not count.
    for (const char* path :
         {"/images/pieces/puzzle_9_a/../../catalog.json", "/images/pieces/puzzle_9_a/%2e%2e%2fcatalog.json",
          "/images/pieces/nothing/picture.jpg", "/images/pieces/puzzle_9_a/other.png", "/catalog.json"}) {
        auto res = Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

// Gives each test an empty folder of its own, removed afterwards, in which to place damaged files.
class BackendStart : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing_support::FreshTempDir("backend_start"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(BackendStart, MissingOrDamagedCatalogAndATakenPortAreClearErrors) {
    BackendServer server;
    // The folder is still empty, so there is no catalog.json to read.
    EXPECT_THROW(server.Start(Options(dir)), backend_server::BackendError);
    // This one is valid JSON, but its only entry has a uuid that steps out of the folder and no
    // other fields.
    engine::WriteFileAtomically(dir / "catalog.json", R"({"puzzles": [{"uuid": "../x"}]})");
    EXPECT_THROW(server.Start(Options(dir)), backend_server::BackendError);
    EXPECT_FALSE(server.running());

    // A protection key of the wrong length, an unusable database, half of the TLS pair.
    auto noKey = Options(kBackendData);
    // From here each case takes working options and spoils one of them, so the error can only come
    // from that one. The same server object is used throughout, so a failed Start must leave it
    // ready for another.
    noKey.securityKey = "short";
    EXPECT_THROW(server.Start(noKey), backend_server::BackendError);
    engine::WriteFileAtomically(dir / "not-a-database", std::string(4096, 'x'));
    auto badDatabase = Options(kBackendData);
    badDatabase.database = dir / "not-a-database";
    EXPECT_THROW(server.Start(badDatabase), backend_server::BackendError);
    auto halfTls = Options(kBackendData);
    // Only the certificate is named and no key; the file itself is not created either.
    halfTls.tlsCertificate = dir / "cert.pem";
    EXPECT_THROW(server.Start(halfTls), backend_server::BackendError);
    EXPECT_FALSE(server.running());

    BackendServer first, second;
    first.Start(Options(kBackendData));
    // The first server got its port from the system; the second asks for that very number while it
    // is in use.
    EXPECT_THROW(second.Start(Options(kBackendData, first.port())), backend_server::BackendError);
    first.Stop();
    first.Stop();  // stopping twice is harmless
    EXPECT_FALSE(first.running());
}

// The block events of an in-process back-end whose clock the test turns.
class BackendClock : public ::testing::Test {
  protected:
    void SetUp() override {
        auto options = Options(kBackendData);
        // The server's time is the real time plus offset, so a test moves it by an hour without
        // waiting.
        options.now = [this] { return std::chrono::system_clock::now() + offset.load(); };
        server.Start(options);
        protection = backend_server::ReadProtectionSettings(kBackendData.parent_path(), std::nullopt);
    }
    // Sends one block event as the game does: the record as JSON, encrypted, in the encreq field
    // of a form. The answer is unwrapped in reverse: outer JSON, its response field, decryption,
    // then the record.
    PlayerData Post(PlayerData record, const std::string& action) {
        record.action = action;
        // The record's own timestamp does not follow offset; only the server's clock is turned.
        record.timestamp = http::NowTimestamp();
        httplib::Client client("127.0.0.1", server.port());
        const std::string encreq =
            SecurityManager::Encrypt(protection.securityKey, protection.securityIv, record.ToJson());
        auto res = client.Post("/index.cfm", http::EncodeForm({{"event", "block"}, {"encreq", encreq}}),
                               "application/x-www-form-urlencoded");
        EXPECT_TRUE(res && res->status == 200) << action;
        // EXPECT_TRUE does not leave the function, so a failed request returns an empty record
        // here instead of going on to decrypt.
        if (!res || res->status != 200)
            return {};
        return PlayerData::FromJson(SecurityManager::Decrypt(
            protection.securityKey, protection.securityIv, OradelWebResponse::FromJson(res->body).response));
    }
    // Atomic because the test sets it while the server, answering on another thread, reads it
    // through options.now.
    std::atomic<std::chrono::system_clock::duration> offset{std::chrono::system_clock::duration::zero()};
    // Declared after offset and so destroyed before it: the server's clock callback reads offset
    // through this fixture.
    BackendServer server;
    backend_server::ProtectionSettings protection;
};

TEST_F(BackendClock, ASignInIsForgottenAnHourAfterItsPageWasShown) {
    const std::string transaction = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const std::string message = "Hey 12/18/2026 2:54:58 AM";
    // 63 threes and a one make 64 hex digits, the 32 bytes of a secp256k1 private key.
    const auto key = eth::PrivateKey::FromHex("0x" + std::string(63, '3') + "1");
    httplib::Client client("127.0.0.1", server.port());
    // The message is already escaped by FormUrlEncode, so the client must send the path as it
    // stands.
    client.set_url_encode(false);
    ASSERT_EQ(client
                  .Get(("/index.cfm?event=block.sign&transaction=" + transaction +
                        "&message=" + http::FormUrlEncode(message))
                           .c_str())
                  ->status,
              200);
    // Signs the way a wallet signs a personal message: the hash covers Ethereum's prefix and the
    // length as well as the text, so a signature over the bare text would not match.
    const std::string signature = eth::ToHex(eth::Sign(eth::PersonalMessageHash(message), key).ToRsv());
    const std::string body = R"({"transaction":")" + transaction + R"(","address":")" + key.Address() +
                             R"(","signature":")" + signature + R"("})";
    // The signature arrives as plain JSON, unlike the encrypted records that Post sends.
    ASSERT_EQ(client.Post("/index.cfm?event=block.sign", body, "application/json")->status, 200);

    PlayerData poll;
    poll.transaction = transaction;
    // offset is counted from the real time, not from its last value: 59 and then 61 minutes after
    // the page was shown, one on each side of the hour.
    offset = std::chrono::minutes(59);
    EXPECT_EQ(Post(poll, "block.signature").signature, signature);
    offset = std::chrono::minutes(61);
    EXPECT_EQ(Post(poll, "block.signature").signature, "");
    PlayerData save;
    save.address = key.Address();
    save.transaction = transaction;
    // The save names the right address and transaction, but the sign-in behind them has expired,
    // so the address comes back as Invalid.
    EXPECT_EQ(Post(save, "block.saveAddress").address, "Invalid");
    // The row itself must be gone, not just left out of the answer, and the refused save must not
    // have created an account.
    EXPECT_EQ(server.CountRows("signatures"), 0);
    EXPECT_EQ(server.CountRows("accounts"), 0);
}

TEST(BackendTls, ServesOverHttpsWithTheGivenCertificate) {
    const fs::path dir = testing_support::FreshTempDir("backend_tls");
    // Makes a self-signed certificate for one day. -nodes leaves the key without a passphrase, so
    // nothing has to be typed in. If openssl fails or runs out of time, the status is not 0 and
    // its error output is shown.
    const auto made = testing_support::RunProgram(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout",
         (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    auto options = Options(kBackendData);
    options.tlsCertificate = dir / "cert.pem";
    options.tlsKey = dir / "key.pem";
    BackendServer server;
    server.Start(options);
    EXPECT_EQ(server.baseUrl().substr(0, 8), "https://");
    httplib::SSLClient client("127.0.0.1", server.port());
    // No authority vouches for a self-signed certificate, so checking it would end the connection
    // before the request.
    client.enable_server_certificate_verification(false);
    auto res = client.Get("/index.cfm?event=puzzle.available");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Plain HTTP gets no answer from it.
    httplib::Client plain("127.0.0.1", server.port());
    auto refused = plain.Get("/index.cfm?event=puzzle.available");
    // Both outcomes count as refusal: no response at all, or one with a status other than 200.
    EXPECT_TRUE(!refused || refused->status != 200);
    // Stops the server before its certificate and key files are deleted.
    server.Stop();
    fs::remove_all(dir);
}

}  // namespace
