// The app scheme serving the largest embedded script: the table lookup and Brotli decompression that
// every request for it pays (nothing is cached), beside `brotli -d` of the same compressed stream.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "context/embedded_files.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

// Shared by both benchmarks, so they decompress the same bytes. The path is an owned copy, while
// the compressed member is only a view and owns nothing; the table is kept beside it, and serving
// goes through that table.
struct LargestScript {
    std::shared_ptr<const context::EmbeddedFileTable> table;
    std::string path;
    std::string_view compressed;
};

// Built on the first call and kept, so the search runs outside the timed loops. If the lambda
// throws, the static stays uninitialised and the next call tries again.
const LargestScript& largest_script() {
    static const LargestScript script = [] {
        auto table = context::EmbeddedFileTable::from_static_blob(context::linked_embedded_blob());
        if (!table)
            throw std::runtime_error(table.error());
        LargestScript largest{*table, {}, {}};
        for (auto [path, data] : (*table)->list()) {
            // Sizes are compared compressed, not as served. The strict comparison keeps the first
            // of two equal scripts and never picks an empty one.
            if (path.ends_with(".js") && data.size() > largest.compressed.size()) {
                largest.path = std::string(path);
                largest.compressed = data;
            }
        }
        if (largest.path.empty())
            throw std::runtime_error("the embedded front end holds no script");
        return largest;
    }();
    return script;
}

void BM_ServeLargestScript(benchmark::State& state) {
    const auto& script = largest_script();
    std::size_t size = 0;
    for (auto _ : state) {
        auto content = script.table->get(script.path);
        if (!content) {
            state.SkipWithError("not found");
            break;
        }
        // Decompressed size, the same each round, so the rate below counts bytes served rather
        // than bytes read.
        size = content->size();
        benchmark::DoNotOptimize(content);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["compressed_bytes"] = static_cast<double>(script.compressed.size());
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ServeLargestScript)->Unit(benchmark::kMillisecond);

void BM_BrotliCommandLine(benchmark::State& state) {
    const auto& script = largest_script();
    test_support::TempDir dir;
    const auto file = dir / "script.js.br";
    test_support::write_file(file, std::string(script.compressed));
    // With -c the output arrives through a pipe, so no output file is written.
    platform::ProcessSpec spec{.program = "brotli", .args = {"-d", "-c", file.string()}};
    for (auto _ : state) {
        auto result = platform::run_process(spec);
        if (!result || result->exit_code != 0) {
            state.SkipWithError(("brotli failed: " + (result ? result->stderr_text : result.error())).c_str());
            break;
        }
        benchmark::DoNotOptimize(result->stdout_text);
    }
}
// The work happens in a child process, which this process's own CPU time would miss.
BENCHMARK(BM_BrotliCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
