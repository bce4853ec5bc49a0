// https against a server whose certificate only a CA file of the request vouches for, as a cluster's API
// is: the request that names the CA file gets its answer, one that trusts only the system's authorities
// or another CA does not.

#include <http/HttpClient.h>

#include <engine/World.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
// Each test gets its own TLS server on a loopback port, run by a second thread, and a World that
// the test thread ticks itself. SetUp makes two unrelated self-signed certificates and gives the
// server only one of them. Get sends one request through the World's HttpClient and keeps ticking
// until the callback has delivered a response or this deadline passes.
constexpr auto kTestDeadline = 10s;

// A self-signed certificate for 127.0.0.1 and its key, made by the openssl tool.
void MakeCertificate(const std::filesystem::path& dir, const std::string& name) {
    // The address goes into subjectAltName as an IP entry because Get connects by address, not by
    // host name.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir / (name + ".key")).string() + "' -out '" + (dir / (name + ".crt")).string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
}

class HttpsCa : public ::testing::Test {
  protected:
    std::filesystem::path dir = testing_support::FreshTempDir("https-ca");
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::unique_ptr<engine::World> world;

    void SetUp() override {
        MakeCertificate(dir, "cluster");
        MakeCertificate(dir, "other");
        server = std::make_unique<httplib::SSLServer>((dir / "cluster.crt").c_str(),
                                                      (dir / "cluster.key").c_str());
        ASSERT_TRUE(server->is_valid());
        server->Get("/version", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("v1", "text/plain");
        });
        // The system picks the port. Binding before the thread starts means the port is known
        // here, ready for the URLs that Get builds.
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(1ms);
        engine::WorldOptions options;
        options.name = "https";
        options.dataDir = dir;
        world = std::make_unique<engine::World>(options);
    }
    void TearDown() override {
        // The World goes first, while its server still runs. stop() then makes listen_after_bind
        // return, without which the join would wait forever. Both checks matter when SetUp gave up
        // early, since TearDown runs even then.
        world.reset();
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }
    http::Response Get(const std::string& caFile) {
        http::Request r;
        r.url = "https://127.0.0.1:" + std::to_string(port) + "/version";
        r.caFile = caFile;
        std::optional<http::Response> got;
        http::HttpClient::Of(*world).Send(r, [&](http::Response answer) { got = std::move(answer); });
        const auto end = std::chrono::steady_clock::now() + kTestDeadline;
        while (!got && std::chrono::steady_clock::now() < end) {
            world->Tick();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(got.has_value());
        // After a timeout the check above has already failed the test, so a hang cannot pass for a
        // refusal.
        return got.value_or(http::Response{});
    }
};

TEST_F(HttpsCa, OnlyTheNamedCaFileLetsTheAnswerThrough) {
    const http::Response trusted = Get((dir / "cluster.crt").string());
    ASSERT_TRUE(trusted.ok()) << trusted.error;
    EXPECT_EQ(trusted.body, "v1");
    // First no CA file is named, then one that holds a proper certificate which is not the
    // server's.
    for (const std::string& ca : {std::string(), (dir / "other.crt").string()}) {
        const http::Response refused = Get(ca);
        EXPECT_FALSE(refused.ok()) << (ca.empty() ? "system CAs" : ca);
        EXPECT_EQ(refused.status, 0) << "no answer may be read from an unverified peer";
    }
}

}  // namespace
