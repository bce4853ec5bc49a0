/*
 * Runs the JSON-RPC client against a local HTTP server that replies with canned bodies, and checks
 * how replies are sorted into values, RpcError and TransportError. A test first fills the answers
 * map, then makes a client and passes its tasks to Run, which awaits them on the fixture's World.
 * A well-formed JSON-RPC error becomes RpcError, whatever the HTTP status; a reply that cannot be
 * read as the expected result becomes TransportError.
 */
#include "platform/http/LoopbackServer.h"

#include <engine/World.h>
#include <eth/Abi.h>
#include <eth/Errors.h>
#include <eth/RpcClient.h>

#include <gtest/gtest.h>

#include "support/RealTimeTask.h"
#include "support/TempDir.h"

#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A node that answers each method with a canned body, to see how the client takes odd answers.
class RpcClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        node.server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string body = req.body;
            // The match is on raw text, so it relies on the client writing "method":"..." without
            // spaces. The closing quote keeps a name from matching a longer one that starts the
            // same way. A method with no entry falls through to an empty 404.
            for (const auto& [method, answer] : answers) {
                if (body.find("\"method\":\"" + method + "\"") != std::string::npos) {
                    res.status = answer.first;
                    res.set_content(answer.second, "application/json");
                    return;
                }
            }
            res.status = 404;
        });
        node.Start();
        engine::WorldOptions options;
        options.name = "rpc";
        options.dataDir = testing_support::FreshTempDir("rpc-test");
        world = std::make_unique<engine::World>(options);
    }

    template <class T>
    T Run(engine::Task<T> task) {
        return testing_support::AwaitRealTime(*world, std::move(task), 10s);
    }

    // The scope covers only the construction; the returned client is used after it has ended.
    eth::RpcClient Client() {
        engine::World::Scope scope(*world);
        return eth::RpcClient(eth::RpcSettings{node.Url("/")});
    }

    testing_http::LoopbackServer node;
    // Method name to HTTP status and body. Server threads read it without a lock, so fill it
    // before the first request goes out.
    std::map<std::string, std::pair<int, std::string>> answers;
    std::unique_ptr<engine::World> world;
};

TEST_F(RpcClientTest, ReadsResultsAndNodeErrorsWithRevertData) {
    // Hex of an encoded Error(string) call carrying "no". It is spliced into the error's data
    // below, and decoding must bring the same word back.
    const std::string revert =
        eth::ToHex(eth::abi::EncodeCall("Error(string)", {eth::abi::Value::String("no")}));
    answers["eth_blockNumber"] = {200, R"({"jsonrpc":"2.0","id":1,"result":"0x1b4"})"};
    answers["eth_call"] = {
        200,
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"revert","data":")" + revert + R"("}})"};
    answers["eth_getTransactionReceipt"] = {200, R"({"jsonrpc":"2.0","id":1,"result":null})"};
    // Some nodes send their JSON-RPC errors with an error status.
    answers["eth_gasPrice"] = {500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"busy"}})"};
    auto rpc = Client();

    // 0x1b4 is 256 + 176 + 4 = 436.
    EXPECT_EQ(Run(rpc.BlockNumber()), 436);
    // A null result is a valid reply and gives an empty optional, not an error.
    EXPECT_FALSE(Run(rpc.GetTransactionReceipt("0x01")).has_value());
    // Caught by hand because the code and data of the error are checked, not just its type.
    try {
        Run(rpc.Call(
            eth::CallRequest{std::nullopt, "0x0000000000000000000000000000000000000001", {}, {}, {}}));
        FAIL() << "no error";
    } catch (const eth::RpcError& e) {
        EXPECT_EQ(e.code, -32000);
        EXPECT_EQ(eth::abi::DecodeRevert(eth::FromHex(e.data)).message, "no");
    }
    EXPECT_THROW(Run(rpc.GasPrice()), eth::RpcError);

    // The blocking client returns the value directly, so it needs neither Run nor the World.
    eth::BlockingRpcClient blocking(eth::RpcSettings{node.Url("/")});
    EXPECT_EQ(blocking.BlockNumber(), 436);
}

TEST_F(RpcClientTest, AnswersThatAreNotJsonRpcAreTransportErrors) {
    // In order: no JSON at all, neither result nor error, a number where a hex string belongs, an
    // object where a list belongs, bad hex digits, and an array as the whole reply. The status is
    // 200 throughout, so the body alone must cause the error.
    const std::pair<const char*, std::string> cases[] = {
        {"eth_blockNumber", "not json"},
        {"eth_chainId", R"({"jsonrpc":"2.0","id":1})"},
        {"eth_gasPrice", R"({"jsonrpc":"2.0","id":1,"result":12})"},
        {"eth_getLogs", R"({"jsonrpc":"2.0","id":1,"result":{"address":"0x1"}})"},
        {"eth_getBalance", R"({"jsonrpc":"2.0","id":1,"result":"0xnothex"})"},
        {"eth_getTransactionCount", R"([1,2,3])"},
    };
    for (const auto& [method, body] : cases)
        answers[method] = {200, body};
    auto rpc = Client();
    EXPECT_THROW(Run(rpc.BlockNumber()), eth::TransportError);
    EXPECT_THROW(Run(rpc.ChainId()), eth::TransportError);
    EXPECT_THROW(Run(rpc.GasPrice()), eth::TransportError);
    EXPECT_THROW(Run(rpc.GetLogs(eth::LogFilter{})), eth::TransportError);
    EXPECT_THROW(Run(rpc.GetBalance("0x0000000000000000000000000000000000000001")), eth::TransportError);
    EXPECT_THROW(Run(rpc.GetTransactionCount("0x0000000000000000000000000000000000000001")),
                 eth::TransportError);
    EXPECT_THROW(Run(rpc.EstimateGas({})), eth::TransportError);  // the node answers 404
}

}  // namespace
