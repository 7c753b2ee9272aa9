// The project store's hot roads: saving a large project that lives only in the database (row, image
// references and the clean-up of a full shared image folder), and listing many projects; each beside the
// sqlite3 shell running the same statements (the save's row and references; the listing's rows printed
// as JSON), which is what a user would script instead.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "commands/project_state/database.h"
#include "commands/project_state/image_refs.h"
#include "commands/project_state/read.h"
#include "commands/project_state/record.h"
#include "commands/project_state/rows.h"
#include "commands/project_state/save.h"
#include "platform/process.h"
#include "scale.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::project_state;

const int kImageFiles = bench::pick(10000, 200);
const int kNodes = bench::pick(400, 20);
const size_t kHistoryBytes = bench::pick<size_t>(1500 * 1000, 30 * 1000);
const int kListedProjects = bench::pick(1000, 50);

std::string image_path(const StoreFolders& folders, int i) {
    return (folders.app_data / "images" / fmt::format("img-{:05}.png", i)).string();
}

ProjectRecord record_with(std::string id) {
    ProjectRecord record;
    record.id = std::move(id);
    record.name = "Bench";
    record.nodes_json = "[]";
    record.edges_json = "[]";
    record.viewport_json = R"({"x":0,"y":0,"zoom":1})";
    record.history_json = "{}";
    return record;
}

// The reply the command sends: the summaries as one compact JSON array.
std::string reply_text(const std::vector<ProjectSummary>& summaries) {
    std::string out = "[";
    for (const auto& summary : summaries)
        out += (out.size() > 1 ? "," : "") + serialize_project_summary(summary);
    return out + "]";
}

void check(const Status& status) {
    if (!status)
        throw std::runtime_error(status.error());
}

// One node of the canvas, in the shape the front end writes it.
std::string node(int i, const std::string& image) {
    return fmt::format(R"({{"id":"node-{0}","type":"image","position":{{"x":{1},"y":{2}}},"data":{{"label":"Shot {0}",)"
                       R"("prompt":"a quiet street at dusk, camera slowly pushing in","imageUrl":{3},"frames":[]}}}})",
                       i, i * 40, i * 25, nlohmann::json(image).dump());
}

// The saved project: 400 image nodes over the first 400 files, and a history of about 1.5 MB whose
// snapshots name the same images through the image pool.
ProjectRecord large_project(const StoreFolders& folders) {
    auto record = record_with("bench");
    record.node_count = kNodes;
    std::string nodes = "[";
    std::string pooled_nodes = "[";
    std::string pool = "[";
    for (int i = 0; i < kNodes; ++i) {
        const char* comma = i ? "," : "";
        nodes += comma + node(i, image_path(folders, i));
        pooled_nodes += comma + node(i, fmt::format("__img_ref__:{}", i));
        pool += comma + nlohmann::json(image_path(folders, i)).dump();
    }
    nodes += "]";
    pooled_nodes += "]";
    pool += "]";
    record.nodes_json = nodes;
    std::string past;
    while (past.size() < kHistoryBytes)
        past += (past.empty() ? "" : ",") + fmt::format(R"({{"nodes":{},"edges":[]}})", pooled_nodes);
    record.history_json = fmt::format(R"({{"imagePool":{},"past":[{}],"future":[]}})", pool, past);
    return record;
}

// A store whose image folder is full: another project keeps the files the saved project does not name,
// so every save scans the whole folder and deletes nothing.
void fill_store(const StoreFolders& folders) {
    auto keeper = record_with("keeper");
    std::string nodes = "[";
    for (int i = kNodes; i < kImageFiles; ++i)
        nodes += (i > kNodes ? "," : "") + node(i, image_path(folders, i));
    keeper.nodes_json = nodes + "]";
    check(upsert_project_record(folders, keeper));
    for (int i = 0; i < kImageFiles; ++i)
        test_support::write_file(image_path(folders, i), "png");
}

std::filesystem::path database_path(const StoreFolders& folders) {
    return folders.app_data / std::string(kDatabaseFile);
}

// Runs the sqlite3 shell on the database; stops the benchmark when it fails.
bool run_sqlite3(benchmark::State& state, platform::ProcessSpec& spec) {
    auto result = platform::run_process(spec);
    if (!result || result->exit_code != 0) {
        state.SkipWithError(("sqlite3 failed: " + (result ? result->stderr_text : result.error())).c_str());
        return false;
    }
    benchmark::DoNotOptimize(result->stdout_text);
    return true;
}

// The record's fifteen column values as SQL literals, quoted by SQLite itself.
std::string row_literals(const ProjectRecord& record) {
    auto db = sqlite::Connection::open(":memory:");
    if (!db)
        throw std::runtime_error(db.error());
    std::string sql = "SELECT ";
    for (int i = 1; i <= 15; ++i)
        sql += fmt::format("{}quote(?{})", i > 1 ? ", " : "", i);
    auto quote = db->prepare(sql);
    if (!quote)
        throw std::runtime_error(quote.error());
    check(bind_project_row(*quote, record));
    if (auto row = quote->step(); !row || !*row)
        throw std::runtime_error("quoting failed");
    std::string out;
    for (int i = 0; i < 15; ++i)
        out += (i ? ", " : "") + quote->column_text(i).value();
    return out;
}

// The save's statements as one script: the row upserted and the image references replaced, in one
// transaction with the store's durability setting.
std::string upsert_script(const ProjectRecord& record) {
    std::string assignments;
    std::string_view rest = kProjectColumns.substr(kProjectColumns.find(", ") + 2);
    while (!rest.empty()) {
        auto comma = rest.find(", ");
        auto column = rest.substr(0, comma);
        assignments += fmt::format("{}{} = excluded.{}", assignments.empty() ? "" : ", ", column, column);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    std::string script = "PRAGMA synchronous = NORMAL;\nBEGIN;\n";
    script += fmt::format("INSERT INTO projects ({}) VALUES ({}) ON CONFLICT(id) DO UPDATE SET {};\n", kProjectColumns,
                          row_literals(record), assignments);
    script += fmt::format("DELETE FROM project_image_refs WHERE project_id = '{}';\n", record.id);
    for (const auto& ref : collect_project_image_refs(record.nodes_json, record.history_json))
        script += fmt::format("INSERT OR IGNORE INTO project_image_refs (project_id, path) VALUES ('{}', '{}');\n",
                              record.id, ref);
    return script + "COMMIT;\n";
}

void BM_UpsertUnrootedProject(benchmark::State& state) {
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", {}};
    fill_store(folders);
    auto record = large_project(folders);
    state.counters["history_bytes"] = static_cast<double>(record.history_json.size());
    for (auto _ : state) {
        ++record.updated_at;
        check(upsert_project_record(folders, record));
    }
    if (std::distance(std::filesystem::directory_iterator(folders.app_data / "images"), {}) != kImageFiles)
        throw std::runtime_error("the clean-up deleted referenced files");
}
BENCHMARK(BM_UpsertUnrootedProject)->Unit(benchmark::kMillisecond)->MinTime(bench::pick(3.0, 0.05));

void BM_Sqlite3ShellUpsert(benchmark::State& state) {
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", {}};
    fill_store(folders);
    auto record = large_project(folders);
    check(upsert_project_record(folders, record));
    platform::ProcessSpec spec{.program = "sqlite3", .args = {database_path(folders).string()}};
    for (auto _ : state) {
        state.PauseTiming();
        ++record.updated_at;
        spec.stdin_text = upsert_script(record);
        state.ResumeTiming();
        if (!run_sqlite3(state, spec))
            break;
    }
}
BENCHMARK(BM_Sqlite3ShellUpsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench::pick(2.0, 0.05));

// Listing 1,000 projects (a full run), a third of them with a root path and bindings.
void fill_listing(const StoreFolders& folders) {
    {
        auto db = open_projects_db(folders);
        check(db ? Status{} : Status(std::unexpected(db.error())));
        check(db->exec("BEGIN"));
        auto insert =
            db->prepare(fmt::format("INSERT INTO projects ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                    "?10, ?11, ?12, ?13, ?14, ?15)",
                                    kProjectColumns));
        for (int i = 0; i < kListedProjects; ++i) {
            auto record = record_with(fmt::format("project-{:04}", i));
            record.name = fmt::format("短剧项目 {}", i);
            record.updated_at = 1700000000000 + i * 7919 % 1000;
            record.nodes_json = std::string(20000, ' ') + "[]";  // canvas texts the listing must not read
            if (i % 3 == 0) {
                record.root_path = "/home/user/projects";
                record.script_project_name = "Script";
                record.script_project_dir = "/home/user/scripts/a";
            }
            insert->reset();
            check(bind_project_row(*insert, record));
            check(insert->run());
        }
        check(db->exec("COMMIT"));
    }
}

void BM_ListProjectSummaries(benchmark::State& state) {
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", {}};
    fill_listing(folders);
    for (auto _ : state) {
        auto summaries = list_project_summaries(folders);
        if (!summaries || summaries->size() != static_cast<size_t>(kListedProjects))
            throw std::runtime_error("listing failed");
        benchmark::DoNotOptimize(reply_text(*summaries));
    }
}
BENCHMARK(BM_ListProjectSummaries)->Unit(benchmark::kMillisecond)->MinTime(bench::pick(2.0, 0.05));

void BM_Sqlite3ShellListJson(benchmark::State& state) {
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", {}};
    fill_listing(folders);
    platform::ProcessSpec spec{
        .program = "sqlite3",
        .args = {"-json", database_path(folders).string(),
                 fmt::format("SELECT {} FROM projects ORDER BY updated_at DESC", kSummaryColumns)}};
    for (auto _ : state) {
        if (!run_sqlite3(state, spec))
            break;
    }
}
BENCHMARK(BM_Sqlite3ShellListJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench::pick(2.0, 0.05));

// The parts of one save, to see where its time goes.
void BM_CollectImageRefs(benchmark::State& state) {
    StoreFolders folders{"/nowhere", {}};
    auto record = large_project(folders);
    for (auto _ : state)
        benchmark::DoNotOptimize(collect_project_image_refs(record.nodes_json, record.history_json));
}
BENCHMARK(BM_CollectImageRefs)->Unit(benchmark::kMillisecond);

void BM_CleanUpFullImageFolder(benchmark::State& state) {
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", {}};
    auto keeper = record_with("keeper");
    std::string nodes = "[";
    for (int i = 0; i < kImageFiles; ++i)
        nodes += (i ? "," : "") + node(i, image_path(folders, i));
    keeper.nodes_json = nodes + "]";
    check(upsert_project_record(folders, keeper));
    for (int i = 0; i < kImageFiles; ++i)
        test_support::write_file(image_path(folders, i), "png");
    for (auto _ : state)
        check(cleanup_unreferenced_images(folders));
}
BENCHMARK(BM_CleanUpFullImageFolder)->Unit(benchmark::kMillisecond);

}  // namespace
