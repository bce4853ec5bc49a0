// `puzzler input`, run as players and operators run it.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using testing_support::RunProgram;

struct Puzzler {
    std::filesystem::path dir = testing_support::FreshTempDir("input-command");
    testing_support::RunResult operator()(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--data-dir", dir.string(), "input"});
        return RunProgram(PUZZLER_EXECUTABLE, args);
    }
};

std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(InputCommand, ListsBindsUnbindsAndResets) {
    Puzzler puzzler;
    auto listed = puzzler({"bindings"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(
        lines[39].dump(),
        nlohmann::json::parse(R"({"action":"settings","default":"<Keyboard>/escape","id":")" +
                              lines[39]["id"].get<std::string>() + R"(","n":40,"path":"<Keyboard>/escape"})")
            .dump());

    auto bound = puzzler({"bind", "40", "<Keyboard>/q"});
    ASSERT_EQ(bound.status, 0) << bound.err;
    EXPECT_EQ(Lines(bound.out).at(0)["path"], "<Keyboard>/q");
    auto unbound = puzzler({"unbind", lines[17]["id"].get<std::string>()});
    ASSERT_EQ(unbound.status, 0) << unbound.err;
    lines = Lines(puzzler({"bindings"}).out);
    EXPECT_EQ(lines[39]["path"], "<Keyboard>/q");
    EXPECT_EQ(lines[17]["path"], "");

    ASSERT_EQ(puzzler({"reset"}).status, 0);
    lines = Lines(puzzler({"bindings"}).out);
    EXPECT_EQ(lines[39]["path"], "<Keyboard>/escape");
    EXPECT_EQ(lines[17]["path"], "<Keyboard>/space");
}

TEST(InputCommand, PrintsTheEmbeddedAsset) {
    auto asset = Puzzler{}({"asset"});
    ASSERT_EQ(asset.status, 0);
    auto doc = nlohmann::json::parse(asset.out);
    EXPECT_EQ(doc["name"], "PuzzlerControls");
    EXPECT_EQ(doc["maps"][0]["bindings"].size(), 43u);
}

TEST(InputCommand, BadUsageIsOneLineAndStatusTwo) {
    Puzzler puzzler;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"bind", "18"},
        {"bindings", "extra"},
        {"bind", "2", "<Mouse>/delta"},
        {"bind", "99", "<Keyboard>/e"},
        {"unbind", "1"},
    };
    for (auto& args : cases) {
        auto r = puzzler(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(puzzler.dir / "bindings.json"));
}

}  // namespace
