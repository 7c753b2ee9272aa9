// Reading a large command argument: a project record whose canvas nodes text is about 1.5 MB (JSON
// held as an escaped string, as the front end sends it), read from an already parsed value (command
// form) and straight from text (file form); plus parsing it, beside nlohmann::json::parse of the same text
// (the parser users of C++ reach for first), and parsing a 1.5 MB object of many small members into a value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "scale.h"

namespace {

// The nodes travel as text inside the record, not as a nested array, so reading a Canvas yields
// one long string that still holds unparsed JSON.
struct Canvas {
    std::string id;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t node_count = 0;
    std::optional<std::string> category;
    std::string nodes_json;
};

// Ties each member to its JSON key; the keys are camelCase and differ from the member names, so a
// renamed key changes the text the benchmarks read and write.
constexpr auto json_record(json::For<Canvas>) {
    return json::record<Canvas>(
        "Canvas", json::field("id", &Canvas::id), json::field("name", &Canvas::name),
        json::field("createdAt", &Canvas::created_at), json::field("nodeCount", &Canvas::node_count),
        json::field("category", &Canvas::category), json::field("nodesJson", &Canvas::nodes_json));
}

// A canvas of nodes like the front end's: ids, positions, labels (some Chinese) and prompts.
json::Value make_nodes(std::size_t target_bytes) {
    // Nodes are added until their compact sizes sum to the target. The last one may overshoot it,
    // and commas and brackets are not counted, so the array's text comes out slightly longer than
    // asked.
    json::Value nodes = json::Value::array();
    std::size_t bytes = 0;
    for (int i = 0; bytes < target_bytes; ++i) {
        // The seed is multiplied in 64 bits because from i = 2148 the product no longer fits a
        // 32-bit int. The quotes inside the prompt make the writer escape something even in the
        // plain form.
        json::Value node = {
            {"id", "node-" + std::to_string(i)},
            {"type", i % 3 == 0 ? "image" : "text"},
            {"position", {{"x", i * 37.5}, {"y", -i * 12}}},
            {"data",
             {{"label", "镜头 " + std::to_string(i) + " — 夜景"},
              {"prompt",
               "A rainy street at night, neon reflections, \"cinematic\" lighting, 35mm, shot " + std::to_string(i)},
              {"seed", std::int64_t{1000003} * i},
              {"done", i % 2 == 0}}},
        };
        // Measured before the move below, which leaves the node unfit to read.
        bytes += json::to_compact(node).size();
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Serialised twice: the nodes become text, then that text becomes a string member and is escaped
// again. The four characters of "id" grow to six, and a quote already escaped in a prompt grows
// from two characters to four. The target is therefore set below the size finally reached.
const std::string& argument_text() {
    static const std::string text = [] {
        Canvas canvas{.id = "p-1", .name = "雨夜", .created_at = 1700000000000, .node_count = 0};
        json::Value nodes = make_nodes(bench::pick<std::size_t>(1'400'000, 20'000));
        canvas.node_count = static_cast<std::int64_t>(nodes.size());
        canvas.nodes_json = json::to_compact(nodes);
        return json::to_compact(canvas);
    }();
    return text;
}

// The same kind of nodes, but as real members under the distinct keys node-0, node-1 and so on,
// with no second layer of escaping.
const std::string& object_text() {
    static const std::string text = [] {
        json::Value object = json::Value::object();
        json::Value nodes = make_nodes(bench::pick<std::size_t>(1'500'000, 20'000));
        for (std::size_t i = 0; i < nodes.size(); ++i)
            object["node-" + std::to_string(i)] = nodes[i];
        return json::to_compact(object);
    }();
    return text;
}

// Nearly all the input is one long escaped string, so this mostly times unescaping, unlike
// BM_ParseLargeObject.
void BM_ParseArgument(benchmark::State& state) {
    const std::string& text = argument_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseArgument)->Unit(benchmark::kMillisecond);

// Uses the identical cached text, so its rate can be set directly against BM_ParseArgument.
void BM_NlohmannParseArgument(benchmark::State& state) {
    const std::string& text = argument_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseArgument)->Unit(benchmark::kMillisecond);

void BM_RecordFromValue(benchmark::State& state) {
    const std::string& text = argument_text();
    // Parsed once before the loop, leaving only the conversion to be timed.
    const json::Value value = json::parse(text).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::from_value<Canvas>(value));
    // The loop never touches the text; its length is used so that the rate is on the same scale as
    // the other reading benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordFromValue)->Unit(benchmark::kMillisecond);

// Parses and converts in every round, building a whole value only to drop it; this is the two-step
// cost that BM_RecordFromText is compared with.
void BM_RecordFromParsedText(benchmark::State& state) {
    const std::string& text = argument_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::from_value<Canvas>(json::parse(text).value()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordFromParsedText)->Unit(benchmark::kMillisecond);

void BM_RecordFromText(benchmark::State& state) {
    const std::string& text = argument_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::from_text<Canvas>(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordFromText)->Unit(benchmark::kMillisecond);

void BM_RecordToCompact(benchmark::State& state) {
    // The record is read back once, outside the timing; value() relies on the text being valid,
    // which holds as to_compact wrote it.
    const Canvas canvas = json::from_text<Canvas>(argument_text()).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::to_compact(canvas));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * argument_text().size()));
}
BENCHMARK(BM_RecordToCompact)->Unit(benchmark::kMillisecond);

// Stresses building many small values and keys instead of one big string.
void BM_ParseLargeObject(benchmark::State& state) {
    const std::string& text = object_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLargeObject)->Unit(benchmark::kMillisecond);

}  // namespace
