// The JSON stores: layout, what readers refuse, atomic writes and their failures, the ledger and
// catalog operations and their locks.
#include <gtest/gtest.h>

#include <thread>

#include "jimeng/store.h"
#include "jimeng/store_lock.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace jimeng;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Exercises the ledger and catalog files from the bottom up: the JSON text of a ledger, the atomic
// write of a file, then the operations that read, change and rewrite a whole store. Records mostly
// come from prepared_record, which leaves the update time at zero so that an upsert fills it from
// the clock. Tests that touch the disk work in their own temporary folder, but the two store locks
// belong to the process, which is why the test that breaks them does so in a child.
SubmitRecord prepared_record(std::string id, std::int64_t created_at = 0) {
    SubmitRecord r;
    r.submit_id = std::move(id);
    r.status = "prepared";
    r.created_at = created_at;
    return r;
}

TEST(StoreLayout, Goldens) {
    // An empty ledger still writes both keys, so the layout does not depend on whether there are
    // records.
    EXPECT_EQ(json::to_pretty(LedgerFile{}), "{\n  \"schemaVersion\": 1,\n  \"submits\": {}\n}");
    LedgerFile one;
    one.submits["s1"] = prepared_record("s1");
    // Optional fields without a value, such as the node id, are left out, while zero times and the
    // empty resource list are written.
    EXPECT_EQ(json::to_pretty(one),
              "{\n  \"schemaVersion\": 1,\n  \"submits\": {\n    \"s1\": {\n      \"submitId\": \"s1\",\n"
              "      \"status\": \"prepared\",\n      \"createdAt\": 0,\n      \"updatedAt\": 0,\n"
              "      \"resourceIds\": []\n    }\n  }\n}");
    LedgerFile ordered;
    ordered.schema_version = 7;
    // Keys go in as b then a, and z then m, and must come out sorted, so the same ledger gives the
    // same text whatever the order of insertion.
    ordered.submits["b"] = prepared_record("b");
    ordered.submits["a"] = prepared_record("a");
    ordered.submits["a"].credit_confirmation = json::Value::parse(R"({"z":1,"m":2})");
    std::string text = json::to_pretty(ordered);
    EXPECT_LT(text.find("\"a\": {"), text.find("\"b\": {"));
    EXPECT_LT(text.find("\"m\": 2"), text.find("\"z\": 1"));
    // A version other than 1 is written back as it was read, not reset to the current one.
    EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 7,")) << text;
    auto back = json::from_text<LedgerFile>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, ordered);
}

TEST(StoreRead, RejectionTable) {
    // The body is pasted in after the record's first field, so it must be empty or begin with a
    // comma.
    auto ledger_with = [](std::string_view record_body) {
        return std::string(R"({"schemaVersion":1,"submits":{"s":{"submitId":"s")") + std::string(record_body) + "}}}";
    };
    // The top object, "submits" and the record are three levels; the arrays add the rest.
    std::string deep_127 = R"({"submits":{"s":{"submitId":"s","creditConfirmation":)" + std::string(124, '[') +
                           std::string(124, ']') + "}}}";
    // Here 3 + 125 = 128 levels, one more than the parser takes; the text above stops at 3 + 124 =
    // 127.
    std::string deep_128 = R"({"submits":{"s":{"submitId":"s","creditConfirmation":)" + std::string(125, '[') +
                           std::string(125, ']') + "}}}";
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // A field with a default may be absent but not null, whereas an optional one such as nodeId
    // may be either. The numeric rows sit on the type limits: 9223372036854775808 is one past the
    // largest signed 64-bit value, and 4294967295 is the largest unsigned 32-bit one. Unknown keys
    // are skipped at any level.
    const Case cases[] = {
        {"minimal", ledger_with(""), true},
        {"status null", ledger_with(R"(,"status":null)"), false},
        {"status absent", ledger_with(""), true},
        {"nodeId null", ledger_with(R"(,"nodeId":null)"), true},
        {"createdAt fraction", ledger_with(R"(,"createdAt":1.5)"), false},
        {"createdAt text", ledger_with(R"(,"createdAt":"12")"), false},
        {"createdAt past i64", ledger_with(R"(,"createdAt":9223372036854775808)"), false},
        {"createdAt negative", ledger_with(R"(,"createdAt":-5)"), true},
        {"resourceIds number", ledger_with(R"(,"resourceIds":["a",1])"), false},
        {"resourceIds null", ledger_with(R"(,"resourceIds":null)"), false},
        {"schemaVersion -1", R"({"schemaVersion":-1})", false},
        {"schemaVersion 2^32", R"({"schemaVersion":4294967296})", false},
        {"schemaVersion 2^32-1", R"({"schemaVersion":4294967295})", true},
        {"schemaVersion absent", R"({})", true},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"second value", "{} {}", false},
        {"trailing white space", "{}\n \n", true},
        {"depth 127", deep_127, true},
        {"depth 128", deep_128, false},
        {"array form", R"([1,{"s":["s","n",null,null,null,"done"]}])", true},
        {"array form too long", R"([1,{},3])", false},
        {"key twice in a record", ledger_with(R"(,"status":"a","status":"b")"), false},
        {"key twice in submits", R"({"submits":{"s":{"submitId":"x"},"s":{"submitId":"y"}}})", true},
        {"submits an array", R"({"submits":[]})", false},
        {"unknown keys anywhere", ledger_with(R"(,"zzz":[{"q":null}])"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::from_text<LedgerFile>(c.text);
        // The error may be read only when there is no value, hence the condition in the failure
        // message.
        EXPECT_EQ(read.has_value(), c.read) << (read ? "" : read.error());
    }
    // A submit id is a map key, so a repeat replaces the earlier entry; a repeated field name
    // inside a record is refused instead.
    auto repeated = json::from_text<LedgerFile>(R"({"submits":{"s":{"submitId":"x"},"s":{"submitId":"y"}}})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->submits.at("s").submit_id, "y");
    // In the array form position decides the field: the first element is the submit id, the second
    // the node id and the sixth the status. The fields after status have defaults and may be left
    // off.
    auto array_form = json::from_text<LedgerFile>(R"([1,{"s":["s","n",null,null,null,"done"]}])");
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->submits.at("s").node_id, "n");
    EXPECT_EQ(array_form->submits.at("s").status, "done");
}

TEST(StoreWrite, Failures) {
    TempDir dir;
    LedgerFile ledger;
    ledger.submits["s"] = prepared_record("s");

    // The parent is a file.
    write_file(dir / "file", "x");
    // Creating the parent folder is the first step, so the message names that folder and not the
    // target. Only the start is compared, because the rest is the system's own error text.
    auto under_file = write_json_atomic(dir / "file" / "submits.json", ledger);
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(under_file.error().starts_with("创建目录失败 " + (dir / "file").string() + ": ")) << under_file.error();

    // The temporary path is a folder.
    std::filesystem::create_directories(dir / "t" / "submits.json.tmp");
    // The parent exists here, so the folder step passes and the write fails on opening the
    // temporary file.
    auto temp_folder = write_json_atomic(dir / "t" / "submits.json", ledger);
    ASSERT_FALSE(temp_folder);
    EXPECT_TRUE(temp_folder.error().starts_with("写临时文件失败 " + (dir / "t" / "submits.json.tmp").string() + ": "))
        << temp_folder.error();

    // The target is a folder: the rename fails and the temporary is removed.
    std::filesystem::create_directories(dir / "r" / "submits.json" / "inner");
    auto target_folder = write_json_atomic(dir / "r" / "submits.json", ledger);
    ASSERT_FALSE(target_folder);
    // Both paths are in the message, since either side can be the cause of a failed rename.
    EXPECT_TRUE(target_folder.error().starts_with("原子换入失败 " + (dir / "r" / "submits.json.tmp").string() + " -> " +
                                                  (dir / "r" / "submits.json").string() + ": "))
        << target_folder.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "r" / "submits.json.tmp"));

    // A bare file name has an empty parent path and is refused, instead of being written into the
    // working directory.
    EXPECT_EQ(write_json_atomic("submits.json", ledger).error(), "路径无父目录: submits.json");

    // Into a root that does not exist yet.
    ASSERT_TRUE(write_json_atomic(dir / "a" / "b" / "submits.json", ledger));
    // Both missing folders were created, and the file holds exactly the pretty text with no
    // newline added at the end.
    EXPECT_EQ(read_file(dir / "a" / "b" / "submits.json"), json::to_pretty(ledger));
}

TEST(StoreWrite, FileSizeLimitLeavesTheTarget) {
    TempDir dir;
    write_file(dir / "submits.json", "old");
    LedgerFile big;
    // Each record takes more than 100 bytes of pretty text, so 200 of them exceed 20,000 bytes and
    // cannot fit under the 1024-byte limit.
    for (int i = 0; i < 200; ++i)
        big.submits["s" + std::to_string(i)] = prepared_record("s" + std::to_string(i));
    // The lambda ends the life of the limit object before the checks run, so the limit covers the
    // write alone.
    auto written = [&] {
        test_support::FileSizeLimit limit(1024);
        return write_json_atomic(dir / "submits.json", big);
    }();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("写临时文件失败 ")) << written.error();
    // The new text goes to the temporary file first, so a write that stops halfway never reaches
    // the target.
    EXPECT_EQ(read_file(dir / "submits.json"), "old");
}

TEST(StorePaths, TempPathAndClock) {
    // The suffix is added to the full name, so the two stores use different temporaries. Staying
    // in the target's folder also keeps the rename within one file system, which an atomic
    // replacement needs.
    EXPECT_EQ(temp_path_for("/r/submits.json"), std::filesystem::path("/r/submits.json.tmp"));
    EXPECT_EQ(temp_path_for("/r/catalog.json"), std::filesystem::path("/r/catalog.json.tmp"));
    // A path that ends in a slash has no file name, so "tmp" takes its place before the suffix is
    // added.
    EXPECT_EQ(temp_path_for("/r/"), std::filesystem::path("/r/tmp.tmp"));
    test_support::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1500)));
    // 1500 ms is cut to 1 s. Half a second before the epoch gives 0, not the -1 that rounding down
    // would give.
    EXPECT_EQ(unix_now_secs(clock), 1);
    clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(-500)));
    EXPECT_EQ(unix_now_secs(clock), 0);
}

TEST(Ledger, DamagedFileMovedAsideOnFirstChangeOnly) {
    TempDir dir;
    auto path = dir / "submits.json";
    write_file(path, "{");
    write_file(dir / "submits.json.corrupt", "older copy");
    test_support::LogCapture log;
    // Listing treats the damaged file as empty and logs a warning, but leaves its bytes where they
    // are.
    EXPECT_TRUE(ledger_list(path).empty());
    EXPECT_EQ(read_file(path), "{");
    auto warnings = log.messages(logging::Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("jimeng 台账损坏 " + path.string() + ": ")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("（留档为 .corrupt 后重建）"));

    test_support::ManualClock clock;
    // The first change moves the damaged file aside and starts from an empty ledger. The move
    // replaces an older .corrupt file, so only the latest damaged copy is kept.
    auto stored = ledger_upsert(path, prepared_record("s1", 5), clock);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(read_file(dir / "submits.json.corrupt"), "{");
    auto ledger = json::from_text<LedgerFile>(read_file(path));
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->submits.size(), 1u);
    // The record arrived with an update time of 0, so the upsert stamped it with the manual
    // clock's time.
    EXPECT_EQ(ledger->submits.at("s1").updated_at, 1704067200);
}

TEST(Ledger, UnreadableLedgerIsNeverOverwritten) {
    TempDir dir;
    auto path = dir / "submits.json";
    // A folder at the ledger's path exists but cannot be read as a file. That differs from a
    // missing file, which counts as empty, and from a damaged one, which is rebuilt: starting
    // afresh here could throw away records that are still intact.
    std::filesystem::create_directories(path);
    test_support::LogCapture log;
    auto stored = ledger_upsert(path, prepared_record("s1"));
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with("读取台账失败 " + path.string() + ": ")) << stored.error();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "submits.json.tmp"));
    // Removal does not pass the read failure on; it answers false, just as for an unknown id.
    EXPECT_EQ(ledger_remove(path, "s1"), false);
    EXPECT_TRUE(ledger_list(path).empty());
    EXPECT_FALSE(log.messages(logging::Level::Warn).empty());
}

TEST(Ledger, UpsertGetListRemove) {
    TempDir dir;
    auto path = dir / "submits.json";
    test_support::ManualClock clock;
    EXPECT_TRUE(ledger_list(path).empty());
    // Reading a ledger that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(ledger_upsert(path, prepared_record("b", 100), clock));
    ASSERT_TRUE(ledger_upsert(path, prepared_record("c", 300), clock));
    auto with_time = prepared_record("a", 300);
    // A non-zero update time given by the caller is kept; only zero is replaced from the clock.
    with_time.updated_at = 42;
    ASSERT_TRUE(ledger_upsert(path, with_time, clock));
    std::string order;
    for (const auto& r : ledger_list(path))
        order += r.submit_id;
    // The newest creation time comes first. Records a and c share 300 and come out in id order
    // although c was stored earlier; b, with 100, is last.
    EXPECT_EQ(order, "acb");

    // A second upsert keeps the stored creation time.
    auto again = prepared_record("b", 999);
    auto stored = ledger_upsert(path, again, clock);
    ASSERT_TRUE(stored);
    // The incoming 999 is dropped for the stored 100, and the returned record shows what was
    // really saved.
    EXPECT_EQ(stored->created_at, 100);
    EXPECT_EQ(ledger_get(path, "b")->created_at, 100);
    EXPECT_EQ(ledger_get(path, "a")->updated_at, 42);
    // Ids are compared exactly, so a different letter case is a different id.
    EXPECT_FALSE(ledger_get(path, "B"));

    std::string before = read_file(path);
    // An unknown id is a plain false and not an error, and the file's text stays the same.
    EXPECT_EQ(ledger_remove(path, "zz"), false);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(ledger_remove(path, "b"), true);
    EXPECT_FALSE(ledger_get(path, "b"));
}

TEST(Ledger, ConcurrentUpsertsBothPersist) {
    TempDir dir;
    auto path = dir / "submits.json";
    std::vector<std::thread> threads;
    // An upsert reads the whole ledger, changes it and writes it back. Without a lock around all
    // three steps, one thread could write a ledger it had read before the other's record was
    // added, and lose that record. The thread number in the id keeps the ids distinct, so 2 * 20 =
    // 40 must remain.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(ledger_upsert(path, prepared_record("t" + std::to_string(t) + "-" + std::to_string(i))));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ledger_list(path).size(), 40u);
}

TEST(Catalog, AgeAndDamage) {
    TempDir dir;
    auto path = dir / "catalog.json";
    write_file(path, "not json");
    ASSERT_TRUE(catalog_put(path, "voices", json::Value::parse(R"({"n":1})"), 1000));
    // Unlike the ledger, a damaged catalog is replaced without keeping a copy.
    EXPECT_FALSE(std::filesystem::exists(dir / "catalog.json.corrupt"));
    EXPECT_EQ(read_file(path),
              "{\n  \"schemaVersion\": 1,\n  \"entries\": {\n    \"voices\": {\n      \"fetchedAt\": 1000,\n"
              "      \"data\": {\n        \"n\": 1\n      }\n    }\n  }\n}");
    // An entry is still served when its age equals the limit, 44200 - 1000 = 43200, and is refused
    // one second later.
    EXPECT_TRUE(catalog_get(path, "voices", 1000 + 43200, 43200));
    EXPECT_FALSE(catalog_get(path, "voices", 1000 + 43201, 43200));
    // A clock that has gone back gives a negative age, 10 - 1000 = -990, which counts as fresh.
    EXPECT_TRUE(catalog_get(path, "voices", 10, 43200));
    EXPECT_FALSE(catalog_get(path, "models", 1000, 43200));
    ASSERT_TRUE(catalog_put(path, "null", json::Value(), 5));
    // A stored null is a hit that holds null, so callers can tell it from a missing entry, which
    // gives no value.
    auto null_data = catalog_get(path, "null", 5, 43200);
    ASSERT_TRUE(null_data);
    EXPECT_TRUE(null_data->is_null());
    // Subtracting 1000 from the smallest 64-bit value would overflow, so the age check has to cope
    // with this extreme and still treat the entry as fresh.
    EXPECT_TRUE(catalog_get(path, "voices", std::numeric_limits<std::int64_t>::min(), 43200));
}

// A lock broken by a failure inside stays broken for the process, so these run in a child.
TEST(StoreLocks, BrokenForGood) {
    // In this style the child starts the test program again and reruns this test up to the exit
    // check, instead of continuing from a forked copy of a process that may have had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    auto ledger = dir / "submits.json";
    auto catalog = dir / "catalog.json";
    // Both stores hold a real entry, so the empty answers below can come only from the broken
    // locks.
    ASSERT_TRUE(ledger_upsert(ledger, prepared_record("s")));
    ASSERT_TRUE(catalog_put(catalog, "k", 1, 1));
    // Reads hide a broken lock behind an empty answer, while changes return it as an error. The
    // child gathers the checks into one flag and reports it through its exit code, and std::_Exit
    // ends it without running destructors.
    EXPECT_EXIT(
        {
            test_hooks::break_store_lock(ledger_lock());
            test_hooks::break_store_lock(catalog_lock());
            bool ok =
                !ledger_get(ledger, "s") && ledger_list(ledger).empty() &&
                ledger_upsert(ledger, prepared_record("t")).error() ==
                    "ledger lock: poisoned lock: another task failed inside" &&
                ledger_remove(ledger, "s").error() == "ledger lock: poisoned lock: another task failed inside" &&
                !catalog_get(catalog, "k", 1, 10) &&
                catalog_put(catalog, "k", 2, 1).error() == "catalog lock: poisoned lock: another task failed inside";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
