// contentgen: makes the game's puzzles, pictures and sounds.
//
//   contentgen [--data DIR] [--only ID ...]          everything that ships (or only the named puzzles)
//   contentgen [--data DIR] --picture FILE --id ID --pieces N [--name TEXT] [--seed S]
//                                                    a new puzzle from the user's own PNG or JPEG picture

#include "ContentGenerator.h"

#include <engine/World.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace {

// One line on stderr that is rewritten as the work goes on.
void ShowProgress(const std::string& what, int done, int total) {
    std::fprintf(stderr, "\rcontentgen: %-40s %3d/%-3d", what.c_str(), done, total);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes the puzzles, pictures and sounds of the game"};
    std::string data = engine::DefaultResourceRoot().string();
    std::vector<std::string> only;
    std::string picture, id, name;
    int pieces = 0;
    std::uint64_t seed = 1;
    bool quiet = false;
    app.add_option("--data", data, "the data folder to write into")->capture_default_str();
    app.add_option("--only", only, "make only these shipped puzzles (and the shared files)");
    auto* pictureOption =
        app.add_option("--picture", picture, "a PNG or JPEG picture of your own")->check(CLI::ExistingFile);
    app.add_option("--id", id, "id of the new puzzle (letters, digits, _ - ., at most 29 bytes)");
    app.add_option("--pieces", pieces, "piece count of the new puzzle: 48, 25, 16, 12 or 9");
    app.add_option("--name", name, "name of the new puzzle in the shop");
    app.add_option("--seed", seed, "seed of the new puzzle's cut")->capture_default_str();
    app.add_flag("--quiet", quiet, "no progress line");
    CLI11_PARSE(app, argc, argv);

    contentgen::Progress progress;
    if (!quiet)
        progress = ShowProgress;
    try {
        contentgen::ContentGenerator generator(data, progress);
        if (*pictureOption) {
            if (id.empty() || pieces == 0) {
                std::cerr << "contentgen: --picture needs --id and --pieces\n";
                return 2;
            }
            contentgen::PuzzleRecipe recipe{id, name.empty() ? id : name, pieces, seed, {}, picture};
            auto entry = generator.AddPuzzle(recipe);
            if (!quiet)
                std::fprintf(stderr, "\n");
            std::cout << "made puzzle " << entry.uuid << " (number " << entry.number << ", "
                      << entry.pieceCount << " pieces)\n";
        } else if (!only.empty()) {
            generator.GenerateSome(only);
            if (!quiet)
                std::fprintf(stderr, "\n");
        } else {
            generator.GenerateShipped();
            if (!quiet)
                std::fprintf(stderr, "\n");
        }
        if (!quiet)
            std::cout << "wrote " << generator.written().size() << " files into " << data << "\n";
    } catch (const std::exception& e) {
        if (!quiet)
            std::fprintf(stderr, "\n");
        std::cerr << "contentgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
