// Time to cut a 48-piece puzzle and build its piece meshes (what contentgen does per puzzle, without
// painting or encoding pictures).

#include "JigsawCut.h"
#include "PieceMesh.h"

#include <render/Mesh.h>

#include <benchmark/benchmark.h>

namespace {

// Each timed iteration cuts a new puzzle from the next seed, and the second benchmark also builds
// and encodes a mesh for each piece of that cut. Seeds start at 1 in both, so they work through
// the same series of puzzles.
constexpr int kColumns = 8, kRows = 6;
constexpr double kCell = 2.5;

void BM_Cut48(benchmark::State& state) {
    std::uint64_t seed = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(contentgen::CutJigsaw({kColumns, kRows, kCell, seed++}));
}
BENCHMARK(BM_Cut48)->Unit(benchmark::kMillisecond);

void BM_CutAndMesh48(benchmark::State& state) {
    std::uint64_t seed = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        const contentgen::Cut cut = contentgen::CutJigsaw({kColumns, kRows, kCell, seed++});
        contentgen::PieceMeshOptions options;
        // The picture size comes from the cut itself, so meshes and outlines share one scale.
        options.pictureWidth = cut.width;
        options.pictureHeight = cut.height;
        options.cellSize = kCell;
        // Reset per puzzle, so meshBytes is the size of the last puzzle's meshes and not a running
        // total.
        bytes = 0;
        for (const auto& piece : cut.pieces) {
            bytes += render::EncodeMesh(contentgen::BuildPieceMesh(piece.points, piece.home, options)).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["meshBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CutAndMesh48)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
