// The loader against real HTTP on loopback: the reference back-end for what ships, and a small document
// server for answers the back-end never gives (missing members, error statuses, slow pictures).

#include "PuzzleRig.h"

#include "puzzle/WebMaster.h"

#include "BackendServer.h"
#include "core/SetupUI.h"

#include <engine/LogCapture.h>
#include <http/HttpClient.h>
#include <render/Image.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using Mode = Korvel::GameManager::Mode;
using namespace puzzle_test;

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(PUZZLER_SOURCE_DIR) / "data";
constexpr auto kHttpWait = std::chrono::seconds(10);  // real time allowed for one loopback exchange
constexpr auto kPollPause = std::chrono::milliseconds(1);

// Binary mode and stream-buffer iterators keep each byte, white space included, so pictures can be
// compared and served as they are. A file that does not open gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback port on which nothing listens: bound once, then released.
int ClosedPort() {
    // The port is left at 0 in the address, so the system picks a free one, and getsockname reads
    // back which it was. After the close, a connection to that number is refused at once rather
    // than left waiting.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// A back-end that hangs: a loopback socket that listens and never accepts, so each request waits unread.
class SilentPort {
  public:
    // Port 0 lets the system choose, and getsockname tells the choice. Listening is enough for the
    // system to complete a client's connection by itself, so the client connects, sends its
    // request and then waits for an answer until its own time limit ends the wait.
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Answers every configuration request with `body` and `status`, and the clear board picture after
// `imageDelay`.
class DocumentServer {
  public:
    // Registers both answers, binds, and returns only once the server accepts, so a test may use
    // baseUrl() right after construction.
    DocumentServer() {
        // One request a connection: the loader's connections outlive this server in a test, and an open
        // one would hold up its stop for the keep-alive time.
        server_.set_keep_alive_max_count(1);
        // The pattern takes one or more slashes, so a base address ending in "/" matches however
        // it is joined to the path. Status and body are read at request time, so a test can set
        // them after the server has started.
        server_.Get(R"(/+index\.cfm)", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
        server_.Get(R"(/+assets/images/clear\.png)", [this](const httplib::Request&, httplib::Response& res) {
            // Sleeps on the server's side, so the Worlds go on stepping while the picture is on
            // its way.
            std::this_thread::sleep_for(imageDelay);
            res.set_content(ReadBytes(kData / puzzle::kFallbackImage), "image/png");
        });
        // Binding comes before the thread starts, so the port is already known when the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server whose accept loop runs.
        while (!server_.is_running())
            std::this_thread::sleep_for(kPollPause);
    }
    // Stopping ends the accept loop and lets the thread finish. The join has to follow, because
    // destroying a std::thread that is still joinable ends the program.
    ~DocumentServer() {
        server_.stop();
        thread_.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // The three settings below are read by the handlers for each request, so changing one affects
    // the answers that follow.
    std::string body;
    int status = 200;
    std::chrono::milliseconds imageDelay{0};

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// One reference back-end serves the whole suite, while each test gets new Worlds with their own
// settings and loader. HTTP answers arrive in real time but are taken up as the Worlds step, so
// tests start a request and then wait with Pump or PumpUntilIdle.
class Loader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        backend = new backend_server::BackendServer;
        backend->Start({"127.0.0.1", 0, kData / "backend"});
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }

    // The server World with level management, a start-up object that only carries settings, and the loader.
    void SetUp() override {
        ASSERT_TRUE(h.StartServer());
        Equip(server());
    }
    // SetUp equips the server's World only; a test that loads on a client must call this for the
    // client's World as well. The scope makes that World the current one while its objects are
    // made.
    void Equip(engine::World& w) {
        engine::World::Scope scope(w);
        // Inactive: its start-up never runs, it only answers the back-end address.
        auto& settings = w.CreateObject("SetupUI");
        settings.SetActive(false);
        auto& setup = settings.AddComponent<SetupUI>();
        // Registered by hand, since the start-up of this inactive object never runs; setup() and
        // the loader's tests find it through Shared.
        w.SetShared(&setup);
        setup.oradelUrl = backend->baseUrl();
        w.CreateObject("WebMaster").AddComponent<WebMaster>();
        // Level management was made before the start-up object, so it takes its seat values here.
        w.Shared<LevelManager>()->mode = Mode::NORMAL;
        w.Shared<LevelManager>()->serverPvP = setup.serverPvP();
    }
    engine::World& server() { return h.server(); }
    SetupUI& setup(engine::World& w) { return *w.Shared<SetupUI>(); }
    WebMaster& loader(engine::World& w) { return *w.Shared<WebMaster>(); }

    // Steps every World until the condition holds, pausing in real time because HTTP runs in real time.
    template <class F>
    bool Pump(F&& done) {
        // The limit is measured on the steady clock, so the number of frames stepped varies with
        // the machine, and changes to the system time do not matter.
        const auto end = std::chrono::steady_clock::now() + kHttpWait;
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            h.Frame();
            std::this_thread::sleep_for(kPollPause);
        }
        // Checked once more, so that a condition met by the last frame still counts after the time
        // is up.
        return done();
    }
    // The condition is tested before the first frame, so with no request out this returns at once:
    // start the request first. A finished request may still have work to hand on, which is why
    // callers step another frame before they check that nothing happened.
    bool PumpUntilIdle(engine::World& w) {
        return Pump([&] { return http::HttpClient::Of(w).InFlight() == 0; });
    }

    static backend_server::BackendServer* backend;
    // One client World beside the server, each prepared by SetUpWorld.
    testing_support::NetHarness h{1, SetUpWorld};
};
backend_server::BackendServer* Loader::backend = nullptr;

// Builds addresses only; no request is sent, so the made-up host is never contacted.
TEST_F(Loader, UrlCarriesModeWordAndTheLimitAlwaysAndThePuzzleListWhenGiven) {
    using List = std::optional<std::vector<std::int32_t>>;
    struct Case {
        Mode mode;
        std::int32_t piecesPerPlayer;
        std::int32_t prefabLimit;
        List puzzles;
        const char* query;
    };
    // The limit in the address is the lower of the two numbers: 16 pieces with a prefab limit of 4
    // give 4, and 9 with 48 give 9. Both jigsaw modes share one lower-case word, while the other
    // modes go by their own names. An absent puzzle list leaves the parameter out, but a list that
    // is present and empty still writes "&puzzles=".
    const Case cases[] = {
        {Mode::BATTLE_JIGSAW, 48, 48, {}, "&matchMode=jigsaw&prefabLimit=48"},
        {Mode::JIGSAW, 48, 48, {}, "&matchMode=jigsaw&prefabLimit=48"},
        {Mode::BIG_BATTLE, 48, 48, {}, "&matchMode=BIG_BATTLE&prefabLimit=48"},
        {Mode::BATTLE_TIMED, 16, 4, {}, "&matchMode=BATTLE_TIMED&prefabLimit=4"},
        {Mode::BATTLE, 9, 48, {}, "&matchMode=BATTLE&prefabLimit=9"},
        {Mode::NORMAL, 16, 48, List{{1}}, "&matchMode=NORMAL&prefabLimit=16&puzzles=1"},
        {Mode::BATTLE, 16, 4, List{{3, 7, 12}}, "&matchMode=BATTLE&prefabLimit=4&puzzles=3,7,12"},
        {Mode::HEAD2HEAD, 25, 48, List{std::vector<std::int32_t>{}},
         "&matchMode=HEAD2HEAD&prefabLimit=25&puzzles="},
    };
    engine::World::Scope scope(server());
    setup(server()).oradelUrl = "http://backend.test/";
    LevelManager& levels = *server().Shared<LevelManager>();
    const Match match;
    for (const Case& c : cases) {
        levels.mode = c.mode;
        // The pieces per player reach the loader through this field, which it compares with the
        // prefab limit passed in below.
        levels.serverPvP = c.piecesPerPlayer;
        // One "/" between the base address and the path, though the base ends with one.
        EXPECT_EQ(loader(server()).ConfigurationUrl(match, c.prefabLimit, c.puzzles),
                  "http://backend.test/index.cfm?event=puzzle.json&matchId=" + match.matchId + c.query)
            << c.query;
    }
}

// Runs against the reference back-end, so this also shows that its shipped document can be read.
TEST_F(Loader, ServerHandsTheBackendConfigurationToLevelLoadingWithItsMatch) {
    engine::World::Scope scope(server());
    std::vector<Match> loaded;
    // Replacing the callback ends the path here: the finished match is collected and no boards are
    // built from it.
    loader(server()).loadLevel = [&](Match m) { loaded.push_back(std::move(m)); };
    const Match first, second;
    // Two matches in flight at once: each answer goes on with its own match.
    loader(server()).LoadGameConfigurations(first);
    loader(server()).LoadGameConfigurations(second, 12, std::vector<std::int32_t>{7, 8});
    ASSERT_TRUE(Pump([&] { return loaded.size() == 2; }));
    // The answers may come in either order, so each match is accepted under either id, and the
    // last check makes sure that they are not the same match twice.
    for (const Match& m : loaded) {
        EXPECT_TRUE(m.matchId == first.matchId || m.matchId == second.matchId);
        ASSERT_TRUE(m.puzzleConfiguration);
        ASSERT_FALSE(m.puzzleConfiguration->sceneInformation.empty());
        EXPECT_FALSE(m.puzzleConfiguration->sceneInformation.front().puzzles.empty());
    }
    EXPECT_NE(loaded[0].matchId, loaded[1].matchId);
}

TEST_F(Loader, DocumentReadsDefaultsForMissingMembersWhateverTheStatus) {
    DocumentServer documents;
    // An error status does not keep the loader from reading the document, as long as the body is a
    // configuration.
    documents.status = 500;
    // Leaves out animationType and fillPercentage, which must come out as INHERIT and 5, and adds
    // an unknown member that must be ignored.
    documents.body = R"({"sceneInformation":[{"sceneId":"s","puzzles":[{"puzzlePrefabId":"puzzle_9_a"}]}],
                         "somethingElse":1})";
    engine::World::Scope scope(server());
    setup(server()).oradelUrl = documents.baseUrl();
    std::optional<Match> loaded;
    loader(server()).loadLevel = [&](Match m) { loaded = std::move(m); };
    loader(server()).LoadGameConfigurations(Match{});
    // Has to be an ASSERT: the lines below dereference the optional, which is empty if nothing was
    // loaded.
    ASSERT_TRUE(Pump([&] { return loaded.has_value(); }));
    const PuzzleConfiguration& c = *loaded->puzzleConfiguration;
    EXPECT_EQ(c.animationType, AnimationType::INHERIT);
    ASSERT_EQ(c.sceneInformation.at(0).puzzles.size(), 1u);
    EXPECT_EQ(c.sceneInformation[0].puzzles[0].fillPercentage, 5);
    EXPECT_EQ(c.sceneInformation[0].puzzles[0].puzzlePrefabId, "puzzle_9_a");
}

// Covers the two ways to end without a configuration: no connection at all, and an answer with
// status 200 whose body is not JSON.
TEST_F(Loader, NoBackendOrNoDocumentLoadsNothingAndSaysWhy) {
    DocumentServer documents;
    documents.body = "<html>maintenance</html>";
    struct Case {
        std::string base;
        const char* logged;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", ": Error: "},
        {documents.baseUrl(), "not a puzzle configuration"},
    };
    engine::World::Scope scope(server());
    bool loaded = false;
    loader(server()).loadLevel = [&](Match) { loaded = true; };
    for (const Case& c : cases) {
        // A new capture for each case, so lines logged by the first case cannot satisfy the checks
        // of the second.
        engine::log::Capture log;
        setup(server()).oradelUrl = c.base;
        loader(server()).LoadGameConfigurations(Match{});
        ASSERT_TRUE(PumpUntilIdle(server()));
        // One more frame, so that a level load started by the end of the request would show in the
        // flag.
        h.Frame();
        EXPECT_FALSE(loaded) << c.base;
        // The log names the request by the URL's last segment.
        EXPECT_TRUE(log.Contains(std::string("index.cfm?event=puzzle.json&matchId=")) &&
                    log.Contains(c.logged))
            << c.base;
    }
}

// On a client the level waits for the pictures of the first scene. One of the two is served and
// the other cannot be reached, and the failed one must neither block completion nor leave its
// puzzle without a picture.
TEST_F(Loader, ClientDownloadsFirstScenePicturesThenCompletesOnce) {
    engine::World& client = h.client(0);
    Equip(client);
    DocumentServer documents;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p.png";
    documents.body = R"({"sceneInformation":[{"puzzles":[
        {"puzzlePrefabId":"puzzle_9_a","remoteTexture":true,"textureURL":")" +
                     documents.baseUrl() + R"(assets/images/clear.png"},
        {"puzzlePrefabId":"puzzle_9_b","remoteTexture":true,"textureURL":")" +
                     unreachable + R"("}]}]})";
    engine::World::Scope scope(client);
    setup(client).oradelUrl = documents.baseUrl();
    WebMaster& web = loader(client);
    int completions = 0;
    web.loadLevel = [&](Match) { ++completions; };
    web.LoadGameConfigurations(Match{});
    ASSERT_TRUE(Pump([&] { return completions > 0; }));
    // Both counters read 2 at completion. The second one equals the total by then and has not gone
    // down to 0, whatever its name suggests.
    EXPECT_EQ(web.totalTexuresToLoad, 2);
    EXPECT_EQ(web.remainingTexturesToLoad, 2);
    const auto& puzzles = web.puzzleConfigurations.sceneInformation.at(0).puzzles;
    // Decoded here from the same file the server sends, to compare pixels and not only the
    // presence of a picture.
    const render::Image fallback = render::DecodeImage(ReadBytes(kData / puzzle::kFallbackImage));
    // The served picture is the fallback's file too, so both arrive with its size.
    for (const PuzzleInformation& p : puzzles) {
        ASSERT_TRUE(p.texture) << p.puzzlePrefabId;
        EXPECT_EQ(p.texture->width, fallback.width);
        EXPECT_EQ(p.texture->pixels, fallback.pixels);
    }
    // Goes on stepping after the first completion, so that a second one, such as one for each
    // picture, would be counted.
    h.Seconds(0.1);
    EXPECT_EQ(completions, 1);
}

TEST_F(Loader, BoardImageFillsItsBoardAndSkipsAVanishedBoard) {
    DocumentServer documents;
    engine::World::Scope scope(server());

    // Reachable: the dedicated server's board gets the clear picture as a downloaded image.
    setup(server()).oradelUrl = documents.baseUrl();
    {
        // The block ends this rig before the next one is made, so the second half starts with a
        // match of its own.
        MatchRig rig(server(), Mode::NORMAL);
        rig.Seat();
        rig.SpawnBoards(OnePuzzle("puzzle_9_a"));
        Puzzle& board = *rig.owners()[0]->board;
        // The image member is filled by a download; a picture taken from the installation sets
        // only the path, as the tests further down check.
        ASSERT_TRUE(Pump([&] { return board.puzzleTexture.image != nullptr; }));
        EXPECT_EQ(loader(server()).totalTexuresToLoad, 1);
    }
    // A board taken away while its picture is on the way: the picture is dropped, its neighbour filled.
    setup(server()).oradelUrl = documents.baseUrl();
    // Holds the answers back for 200 ms, long enough to remove a board while its request is still
    // open.
    documents.imageDelay = std::chrono::milliseconds(200);
    MatchRig rig(server(), Mode::NORMAL);
    rig.Seat();
    rig.Seat();
    rig.SpawnBoards(OnePuzzle("puzzle_9_a"));
    Owner& gone = *rig.owners()[0];
    Puzzle& kept = *rig.owners()[1]->board;
    LevelManager& levels = rig.levels();
    // The pooled record is found by owner id among the match's boards and removed through level
    // management, the way a board leaves a running match.
    for (PooledObject* r : levels.GetPooledObjects(PoolObjectTypes::Puzzle, rig.match().matchId)) {
        if (r->ownerId == ObjectId{gone.ownerId}) {
            levels.RemoveNetworkObject(r);
            break;
        }
    }
    h.Frame();
    // The board must be gone from the lookup before the pictures arrive; otherwise the wait below
    // would not test a vanished board.
    EXPECT_FALSE(levels.GetPuzzle(net::FixedString64(rig.match().matchId), ObjectId{gone.ownerId}));
    // Waits for all requests and not just for the kept board, so that the answer meant for the
    // removed board is handled within the test too.
    ASSERT_TRUE(PumpUntilIdle(server()));
    h.Frame();
    EXPECT_TRUE(kept.puzzleTexture.image);
}

TEST_F(Loader, ServerBoardsTakeTheShippedClearPictureWhenTheBackEndGivesNoneWithOneWarningAMatch) {
    SilentPort hung;
    // Nothing is loaded from this address. It only has to be an HTTP address, which marks the
    // match as playing pictures that are not shipped.
    const std::string served = "http://127.0.0.1:1/none.png";
    struct Case {
        const char* what;
        std::string oradelUrl;
        std::string boardPicture;  // the picture the players' boards show
        const char* outcome;       // of the one warning; null: no request and no warning
    };
    // The first two cases send a request that fails: a closed port is refused at once, a hung one
    // runs into the timeout. The last two send none, either because no back-end is set or because
    // the match plays a shipped picture; the hung address in the last case would show up as a
    // warning if it were asked.
    const Case cases[] = {
        {"stopped", "http://127.0.0.1:" + std::to_string(ClosedPort()), served, "connection failed"},
        {"hung", hung.baseUrl(), served, "timed out"},
        {"not set", "", served, nullptr},
        {"the match plays the shipped pictures", hung.baseUrl(),
         "backend/images/pieces/puzzle_12_a/picture.jpg", nullptr},
    };
    engine::World::Scope scope(server());
    // Far below the HTTP layer's own limit, so a hung back-end is given up on by this setting.
    setup(server()).oradelTimeout = 1;
    for (const Case& c : cases) {
        setup(server()).oradelUrl = c.oradelUrl;
        engine::log::Capture log;
        // Each case has its own match, so the limit of one warning a match starts afresh.
        MatchRig rig(server(), Mode::NORMAL);
        rig.Seat();
        // A second board is needed to tell one warning a match from one warning a board.
        rig.Seat();
        PuzzleConfiguration configuration = OnePuzzle("puzzle_9_a");
        configuration.sceneInformation[0].puzzles[0].textureURL = c.boardPicture;
        rig.SpawnBoards(configuration);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Pump([&] {
            for (const auto& owner : rig.owners()) {
                if (owner->board->puzzleTexture.empty())
                    return false;
            }
            return true;
        })) << c.what;
        // With the timeout set to 1 second, the boards must be filled within 3. The 2 seconds of
        // slack are for slow machines and stay well below the 10 seconds Pump would wait.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(setup(server()).oradelTimeout) + std::chrono::seconds(2))
            << c.what;
        for (const auto& owner : rig.owners()) {
            // The shipped picture is given as a path and leaves the image empty, which tells it
            // apart from a downloaded one.
            EXPECT_EQ(owner->board->puzzleTexture.path, puzzle::kShippedClearImage) << c.what;
            EXPECT_FALSE(owner->board->puzzleTexture.image) << c.what;
        }
        // Counts every warning in the capture, so an additional one with a different text fails
        // the test too.
        size_t warnings = 0;
        for (const auto& line : log.Lines())
            warnings += line.level == engine::log::Level::Warn;
        if (c.outcome) {
            EXPECT_EQ(warnings, 1u) << c.what;
            EXPECT_TRUE(log.Contains(std::string("board image clear.png of match ") + rig.match().matchId +
                                     ": " + c.outcome))
                << c.what;
        } else {
            EXPECT_EQ(warnings, 0u) << c.what;
        }
    }
}

TEST_F(Loader, APictureAddressWithoutASchemeIsTakenOnlyAsAShippedPicture) {
    const std::string shipped = "backend/images/pieces/puzzle_12_a/picture.jpg";
    // Makes sure that the file is there, so a failure in the first case is about the address and
    // not about the installation.
    ASSERT_TRUE(fs::is_regular_file(kData / shipped));
    struct Case {
        std::string address;
        std::string_view filled;
    };
    // Only a path to an existing picture below backend/ is taken as it is.
    // "backend/../settings/default.json" starts with the right folder but resolves to
    // settings/default.json, so it gets the fallback, as does the absolute path of the very
    // picture that the first case accepts.
    const Case cases[] = {
        {shipped, shipped},
        {"backend/images/pieces/puzzle_12_a/missing.jpg", puzzle::kFallbackImage},
        {"backend/../settings/default.json", puzzle::kFallbackImage},
        {"backend/images/../../settings/default.json", puzzle::kFallbackImage},
        {"settings/default.json", puzzle::kFallbackImage},
        {(kData / shipped).string(), puzzle::kFallbackImage},
        {"", puzzle::kFallbackImage},
    };
    engine::World::Scope scope(server());
    MatchRig rig(server(), Mode::NORMAL);
    rig.Seat();
    rig.SpawnBoards(OnePuzzle("puzzle_9_a"));
    Puzzle& board = *rig.owners()[0]->board;
    // Waits for the picture the board asks for when it is spawned; if that arrived later, it could
    // be mistaken for the result of a case.
    ASSERT_TRUE(Pump([&] { return !board.puzzleTexture.empty(); }));
    for (const Case& c : cases) {
        // Emptied before each call, so that a filled texture can only come from the address under
        // test.
        board.puzzleTexture = {};
        loader(server()).GetPuzzleTexture(c.address, net::FixedString64(rig.match().matchId),
                                          rig.owners()[0]->ownerId);
        // Read from the installation: no request goes out.
        EXPECT_EQ(http::HttpClient::Of(server()).InFlight(), 0u) << c.address;
        ASSERT_TRUE(Pump([&] { return !board.puzzleTexture.empty(); })) << c.address;
        EXPECT_EQ(board.puzzleTexture.path, c.filled) << c.address;
    }
}

}  // namespace
