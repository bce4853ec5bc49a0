// The game's folders stand on each other in one direction: each uses only the platform and the folders
// below it on the ladder platform <- backend <- core <- puzzle <- player <- server <- ui <- app, with lobby
// and shop above core (shop may show puzzles) and below ui. A platform layer never includes a game header.
// Every quoted include of a game folder in src/ is checked; an include that runs against the ladder fails
// the test with its file and line, unless it is one of the crossings still listed in
// known-include-crossings.txt, which only shrinks: a listed crossing that is gone must leave the list too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(PUZZLER_SOURCE_DIR) / "src";
const fs::path kKnown = fs::path(PUZZLER_SOURCE_DIR) / "tests/architecture/known-include-crossings.txt";

// What each folder of src/ may include of the game's folders ("clients" is the contract clients' library,
// which stands with backend).
const std::map<std::string, std::set<std::string>>& Allowed() {
    static const std::map<std::string, std::set<std::string>> allowed = [] {
        std::map<std::string, std::set<std::string>> a;
        a["platform"] = {};
        a["backend"] = {"backend", "clients"};
        a["core"] = a["backend"];
        a["core"].insert("core");
        a["puzzle"] = a["core"];
        a["puzzle"].insert("puzzle");
        a["player"] = a["puzzle"];
        a["player"].insert("player");
        a["server"] = a["player"];
        a["server"].insert("server");
        a["lobby"] = a["core"];
        a["lobby"].insert("lobby");
        a["shop"] = a["puzzle"];
        a["shop"].insert("shop");
        a["ui"] = a["server"];
        a["ui"].insert({"lobby", "shop", "ui"});
        a["app"] = a["ui"];
        a["app"].insert("app");
        return a;
    }();
    return allowed;
}

struct Crossing {
    std::string file;  // relative to src/
    int line = 0;
    std::string include;  // as written between the quotes
};

// Every include of a game folder that the including folder may not use.
std::vector<Crossing> Crossings(const fs::path& root) {
    static const std::regex quoted(R"(^\s*#\s*include\s*"([^"/]+)/([^"]+)\")");
    std::vector<Crossing> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp")
            continue;
        const std::string file = fs::relative(entry.path(), root).generic_string();
        const std::string folder = file.substr(0, file.find('/'));
        auto rule = Allowed().find(folder);
        if (rule == Allowed().end())
            continue;  // a folder off the ladder is checked once it is given a place on it
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch m;
            if (!std::regex_search(text, m, quoted))
                continue;
            const std::string target = m[1];
            if (!Allowed().count(target) && target != "clients")
                continue;  // a header of its own folder's subfolders, generated bindings, ...
            if (!rule->second.count(target))
                out.push_back({file, line, m[1].str() + "/" + m[2].str()});
        }
    }
    return out;
}

std::set<std::string> Keys(const std::vector<Crossing>& crossings) {
    std::set<std::string> keys;
    for (const Crossing& c : crossings)
        keys.insert(c.file + " " + c.include);
    return keys;
}

std::set<std::string> KnownCrossings() {
    std::set<std::string> known;
    std::ifstream in(kKnown);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            known.insert(line);
    }
    return known;
}

TEST(IncludeLadder, NoGameFolderIncludesOneAboveIt) {
    const std::vector<Crossing> found = Crossings(kSource);
    const std::set<std::string> known = KnownCrossings();
    std::ostringstream news;
    for (const Crossing& c : found) {
        if (!known.count(c.file + " " + c.include))
            news << "  src/" << c.file << ":" << c.line << " includes \"" << c.include << "\"\n";
    }
    EXPECT_TRUE(news.str().empty()) << "includes against the ladder (use an interface or an event of the "
                                       "lower folder instead):\n"
                                    << news.str();
    const std::set<std::string> now = Keys(found);
    std::ostringstream gone;
    for (const std::string& k : known) {
        if (!now.count(k))
            gone << "  " << k << "\n";
    }
    EXPECT_TRUE(gone.str().empty()) << "crossings that are gone: take them off " << kKnown.string() << ":\n"
                                    << gone.str();
}

TEST(IncludeLadder, TheCheckSeesACrossingAndLetsTheLadderPass) {
    const fs::path root = fs::path(::testing::TempDir()) / ("ladder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("core/A.h", "#include \"backend/B.h\"\n#include <engine/World.h>\n");
    write("server/S.cpp", "#include \"puzzle/P.h\"\n  #  include \"ui/Menu.h\"\n");
    write("platform/net/N.h", "#include \"core/Ids.h\"\n");
    write("lobby/L.h", "#include \"server/LevelManager.h\"\n");
    const std::set<std::string> found = Keys(Crossings(root));
    EXPECT_EQ(found, (std::set<std::string>{"server/S.cpp ui/Menu.h", "platform/net/N.h core/Ids.h",
                                            "lobby/L.h server/LevelManager.h"}));
    fs::remove_all(root);
}

}  // namespace
