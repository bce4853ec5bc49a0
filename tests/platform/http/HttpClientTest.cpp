/*
 * Drives the asynchronous HTTP client against a local server and checks outcomes, callbacks,
 * cancellation, images and the awaitable calls. Requests return at once, and their callbacks run
 * on the main thread while the World ticks, so tests start a request and then call TickUntil. The
 * server's /slow route holds its reply until TearDown releases it, which gives the timeout, cancel
 * and shutdown tests a request that is still in flight.
 */
#include "platform/http/LoopbackServer.h"

#include <engine/World.h>
#include <http/Escape.h>
#include <http/HttpClient.h>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_http::LoopbackServer;

constexpr auto kTestDeadline = 10s;
// Far below the 5 s that /slow may hold its reply, so the client's own limit is reached first.
constexpr double kShortTimeoutSeconds = 0.3;

std::string EncodePicture(bool jpeg) {
    // 2x1: one opaque red pixel, one opaque blue pixel.
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::string out;
    // stb may deliver the encoded image in several pieces, so the sink appends. It has to be a
    // plain function pointer, hence no captures and the string passed as context.
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    constexpr int kWidth = 2, kHeight = 1, kChannels = 4, kJpegQuality = 100;
    if (jpeg) {
        stbi_write_jpg_to_func(sink, &out, kWidth, kHeight, kChannels, rgba, kJpegQuality);
    } else {
        // The last argument is the row stride in bytes, 2 * 4 = 8; in the JPEG call the same
        // position holds the quality.
        stbi_write_png_to_func(sink, &out, kWidth, kHeight, kChannels, rgba, kWidth * kChannels);
    }
    return out;
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = server.server;
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("  hello  ", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Echoes the content type and body, so the test can check what was really sent.
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        s.Delete("/thing", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + "|" + req.get_header_value("Authorization"), "text/plain");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(slowMutex);
            // The predicate is checked under the lock, so a release that comes before the wait is
            // not missed. Without a release the reply goes out after 5 s.
            slowRelease.wait_for(lock, 5s, [this] { return releaseSlow; });
            res.set_content("late", "text/plain");
        });
        s.Get("/png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(EncodePicture(false), "image/png");
        });
        s.Get("/jpeg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(EncodePicture(true), "image/jpeg");
        });
        s.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
            // Begins with a real PNG signature and has an image content type, so only decoding can
            // show that it is broken.
            res.set_content("\x89PNG\r\n\x1a\nnot really", "image/png");
        });
        server.Start();
        engine::WorldOptions options;
        options.name = "http";
        options.dataDir = std::filesystem::temp_directory_path() / "puzzler-http-test";
        world = std::make_unique<engine::World>(options);
    }
    // Releases a handler still held in /slow, so that it need not sit out its 5 s. The flag is set
    // under the mutex so that the change cannot slip between the handler's check and its sleep.
    // The World is then destroyed while the server still exists.
    void TearDown() override {
        {
            std::lock_guard lock(slowMutex);
            releaseSlow = true;
        }
        slowRelease.notify_all();
        world.reset();
    }

    http::HttpClient& client() { return http::HttpClient::Of(*world); }

    // Checks the condition before ticking, so one that already holds costs no tick. The short
    // sleep leaves time for the network work between ticks, and false means that the deadline
    // passed.
    template <class Pred>
    bool TickUntil(Pred done) {
        const auto end = std::chrono::steady_clock::now() + kTestDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            world->Tick();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Turns the callback form into a blocking call for tests. If no answer comes in time, the
    // expectation fails and a default Response is returned.
    http::Response GetNow(const std::string& url) {
        std::optional<http::Response> got;
        client().Get(url, [&](http::Response r) { got = std::move(r); });
        EXPECT_TRUE(TickUntil([&] { return got.has_value(); }));
        return got.value_or(http::Response{});
    }

    LoopbackServer server;
    std::unique_ptr<engine::World> world;
    std::mutex slowMutex;
    std::condition_variable slowRelease;
    bool releaseSlow = false;
};

TEST_F(HttpClientTest, OutcomesKeepSuccessErrorStatusRefusalAndTimeOutApart) {
    auto ok = GetNow(server.Url("/text"));
    EXPECT_EQ(ok.outcome, http::Outcome::Success);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "  hello  ");  // bodies arrive untouched; trimming is the caller's protocol

    auto missing = GetNow(server.Url("/missing"));
    EXPECT_EQ(missing.outcome, http::Outcome::HttpError);
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.ok());

    // Nothing listens on the free port, so the connection is refused. With no HTTP reply there is
    // no status, and it stays 0.
    auto refused = GetNow("http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/");
    EXPECT_EQ(refused.outcome, http::Outcome::ConnectionFailed);
    EXPECT_EQ(refused.status, 0);

    http::HttpSettings settings;
    settings.timeoutSeconds = kShortTimeoutSeconds;
    client().SetSettings(settings);
    const auto started = std::chrono::steady_clock::now();
    auto slow = GetNow(server.Url("/slow"));
    EXPECT_EQ(slow.outcome, http::Outcome::TimedOut);
    // 3 s is less than the 5 s hold of /slow, so a pass shows that the timeout ended the request
    // and not the late reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(HttpClientTest, OverlappingRequestsEachEndOnceOnTheMainLoop) {
    const auto mainThread = std::this_thread::get_id();
    int calls = 0;
    bool offThread = false;
    constexpr int kRequests = 8;
    for (int i = 0; i < kRequests; ++i) {
        // Odd requests succeed and even ones get a 404, so both kinds of ending must call back
        // exactly once.
        client().Get(server.Url(i % 2 ? "/text" : "/missing"), [&](http::Response) {
            ++calls;
            offThread |= std::this_thread::get_id() != mainThread;
        });
    }
    EXPECT_EQ(calls, 0);  // never inside the call that started it
    ASSERT_TRUE(TickUntil([&] { return calls == kRequests; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(client().InFlight(), 0u);
    // A few more ticks give a wrongly repeated callback the chance to show itself.
    for (int i = 0; i < 5; ++i)
        world->Tick();
    EXPECT_EQ(calls, kRequests);
}

TEST_F(HttpClientTest, CancelledRequestNeverCallsBack) {
    bool called = false;
    auto id = client().Get(server.Url("/slow"), [&](http::Response) { called = true; });
    world->Tick();
    client().Cancel(id);
    // Cancelling takes the request out of the count at once, without waiting for another tick.
    EXPECT_EQ(client().InFlight(), 0u);
    bool other = false;
    // A second request run to its end keeps the World ticking, so a stray callback from the
    // cancelled one would have time to arrive.
    client().Get(server.Url("/text"), [&](http::Response) { other = true; });
    ASSERT_TRUE(TickUntil([&] { return other; }));
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, PostsAUrlEncodedFormInOrder) {
    std::optional<http::Response> got;
    // Fields go out in the order given. Under the form rules "a+b/c= d" becomes a%2Bb%2Fc%3D+d:
    // the real plus is escaped, and the space turns into one.
    client().PostForm(server.Url("/form"), {{"event", "block"}, {"encreq", "a+b/c= d"}},
                      [&](http::Response r) { got = std::move(r); });
    ASSERT_TRUE(TickUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok()) << got->error;
    EXPECT_EQ(got->body, "application/x-www-form-urlencoded|event=block&encreq=a%2Bb%2Fc%3D+d");
}

TEST_F(HttpClientTest, SendsADeleteWithItsHeaders) {
    http::Request r;
    r.method = http::Method::Delete;
    r.url = server.Url("/thing");
    r.headers.emplace_back("Authorization", "Bearer t");
    std::optional<http::Response> got;
    client().Send(r, [&](http::Response answer) { got = std::move(answer); });
    ASSERT_TRUE(TickUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok()) << got->error;
    EXPECT_EQ(got->body, "DELETE|Bearer t");
}

TEST_F(HttpClientTest, DecodesPngAndJpegAndRefusesGarbage) {
    std::optional<http::ImageResponse> png, jpeg, garbage, missing;
    client().GetImage(server.Url("/png"), [&](http::ImageResponse r) { png = std::move(r); });
    client().GetImage(server.Url("/jpeg"), [&](http::ImageResponse r) { jpeg = std::move(r); });
    client().GetImage(server.Url("/garbage"), [&](http::ImageResponse r) { garbage = std::move(r); });
    client().GetImage(server.Url("/missing"), [&](http::ImageResponse r) { missing = std::move(r); });
    // The four downloads overlap and may finish in any order, so wait until every one has
    // answered, failures included.
    ASSERT_TRUE(TickUntil([&] { return png && jpeg && garbage && missing; }));

    ASSERT_TRUE(png->ok()) << png->response.error;
    EXPECT_EQ(png->image->width, 2);
    EXPECT_EQ(png->image->height, 1);
    // PNG is lossless, so the pixels must match exactly. JPEG is lossy, so below only the size, 2
    // * 1 * 4 = 8 bytes, and the alpha are checked.
    EXPECT_EQ(png->image->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

    ASSERT_TRUE(jpeg->ok()) << jpeg->response.error;
    EXPECT_EQ(jpeg->image->pixels.size(), 8u);
    EXPECT_EQ(jpeg->image->pixels[3], 255);  // JPEG has no alpha: opaque

    // The download itself worked, so a failed decode has its own outcome. A 404 stays HttpError,
    // and neither case carries an image.
    EXPECT_EQ(garbage->response.outcome, http::Outcome::BadContent);
    EXPECT_FALSE(garbage->image);
    EXPECT_EQ(missing->response.outcome, http::Outcome::HttpError);
    EXPECT_FALSE(missing->image);
}

// The URLs are taken by value so that the coroutine keeps its own copies while suspended. The
// client, text and width are references and must outlive the routine. A failed image sets width to
// -1, not 0, so that the waiting test still ends.
engine::Task<> FetchBoth(http::HttpClient& client, std::string textUrl, std::string pngUrl, std::string& text,
                         int& width) {
    auto answer = co_await client.GetAsync(textUrl);
    text = answer.body;
    auto picture = co_await client.GetImageAsync(pngUrl);
    width = picture.image ? picture.image->width : -1;
}

TEST_F(HttpClientTest, AwaitableFormsResumeTheRoutineWithTheAnswer) {
    std::string text;
    int width = 0;
    engine::World::Scope scope(*world);
    world->scheduler().Start(FetchBoth(client(), server.Url("/text"), server.Url("/png"), text, width));
    // The routine sets width last, so once it is not 0 the text has been stored too.
    ASSERT_TRUE(TickUntil([&] { return width != 0; }));
    EXPECT_EQ(text, "  hello  ");
    EXPECT_EQ(width, 2);
}

TEST_F(HttpClientTest, WorldGoingAwayWithRequestsInFlightCallsNothing) {
    bool called = false;
    client().Get(server.Url("/slow"), [&](http::Response) { called = true; });
    world->Tick();
    // Destroying the World must drop the pending request without running its callback. TearDown
    // resets the pointer again, which does nothing on an empty one.
    world.reset();
    EXPECT_FALSE(called);
}

}  // namespace
