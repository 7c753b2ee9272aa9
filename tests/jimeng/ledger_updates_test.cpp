// The updates that follow a submission: which fields each sets, misses, and write failures.
#include <gtest/gtest.h>

#include "jimeng/ledger_updates.h"
#include "jimeng/store.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace jimeng;
using test_support::read_file;
using test_support::TempDir;

// Checks how each follow-up of a submission changes a stored record. Setup writes one record with
// its optional fields filled in, then moves the clock, so a cleared, kept or restamped field can
// be told apart. Every check reads the record back from the file, and some look at the raw text to
// see whether a field was written at all. The results have two layers: the outer one tells whether
// the ledger could be written, the inner one whether the record was found.
class LedgerUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        SubmitRecord base;
        base.submit_id = "s1";
        base.node_id = "n1";
        base.status = "submitted";
        base.created_at = 10;
        base.updated_at = 10;
        base.last_error = "old";
        base.credit_confirmation = json::Value::parse(R"({"other":1})");
        base.resource_ids = {"r"};
        ASSERT_TRUE(ledger_upsert(path, base, clock));
        // Moves time past the write above, so a new updatedAt cannot be mistaken for the old one.
        clock.advance(std::chrono::seconds(5));
    }
    SubmitRecord stored() { return *ledger_get(path, "s1"); }

    TempDir dir;
    // Built from `dir`, which therefore has to be declared before it.
    std::filesystem::path path = dir / "submits.json";
    test_support::ManualClock clock;
    // The manual clock's start, 1704067200, plus the 5 seconds added in setup.
    const std::int64_t later = 1704067205;
};

TEST_F(LedgerUpdates, FieldsPerOperation) {
    JimengError error{NetworkError{"boom"}};
    auto submitted = ledger_mark_submitted(path, "s1", clock);
    ASSERT_TRUE(submitted && *submitted);
    EXPECT_EQ(stored().status, "submitted");
    EXPECT_FALSE(stored().last_error);
    EXPECT_EQ(stored().updated_at, later);
    // The cleared error is left out of the file entirely instead of being written as null.
    EXPECT_EQ(read_file(path).find("lastError"), std::string::npos);

    // Without a ceiling the stored confirmation stays as it was. With 300, in the next call, the
    // whole object is replaced and "other" is gone.
    ASSERT_TRUE(ledger_mark_pending_approval(path, "s1", std::nullopt, error, clock));
    EXPECT_EQ(stored().status, "pendingApproval");
    EXPECT_EQ(stored().credit_confirmation, json::Value::parse(R"({"other":1})"));
    EXPECT_EQ(stored().last_error, "boom");
    ASSERT_TRUE(ledger_mark_pending_approval(path, "s1", 300, error, clock));
    EXPECT_EQ(stored().credit_confirmation, json::Value::parse(R"({"minimumCreditCeiling":300})"));

    ASSERT_TRUE(ledger_set_status(path, "s1", "submitted", clock));
    // Recording an error changes only the error text; the status stays "submitted".
    ASSERT_TRUE(ledger_record_error(path, "s1", JimengError{NeedsLogin{"login"}}, clock));
    EXPECT_EQ(stored().status, "submitted");
    EXPECT_EQ(stored().last_error, "login");

    ASSERT_TRUE(ledger_mark_recoverable(path, "s1", error, clock));
    EXPECT_EQ(stored().status, "recoverable");

    // The record already has node n1, so the node given here is ignored. The error left by the
    // previous step is kept as well.
    ASSERT_TRUE(ledger_mark_confirmed(path, "s1", "other-node", json::Value(nullptr), 50, clock));
    EXPECT_EQ(stored().status, "confirmed");
    EXPECT_EQ(stored().node_id, "n1");
    EXPECT_EQ(stored().approved_ceiling, 50);
    EXPECT_EQ(stored().last_error, "boom");
    // A null confirmation is written as null and reads back as none; the next write leaves it out.
    EXPECT_NE(read_file(path).find("\"creditConfirmation\": null"), std::string::npos);
    EXPECT_FALSE(stored().credit_confirmation);
    // An empty status is stored as given. The call also rewrites the record, which is what drops
    // the null confirmation from the file.
    ASSERT_TRUE(ledger_set_status(path, "s1", "", clock));
    EXPECT_EQ(read_file(path).find("creditConfirmation"), std::string::npos);
    EXPECT_EQ(stored().status, "");
    // None of the updates above touched the creation time.
    EXPECT_EQ(stored().created_at, 10);
}

TEST_F(LedgerUpdates, ConfirmStoresNodeOnlyWhenMissing) {
    SubmitRecord bare;
    bare.submit_id = "s2";
    ASSERT_TRUE(ledger_upsert(path, bare, clock));
    ASSERT_TRUE(ledger_mark_confirmed(path, "s2", "n9", json::Value::parse(R"({"ok":1})"), 0, clock));
    EXPECT_EQ(ledger_get(path, "s2")->node_id, "n9");
    // With no node given, the one stored by the first confirmation stays.
    ASSERT_TRUE(ledger_mark_confirmed(path, "s2", std::nullopt, json::Value(), 0, clock));
    EXPECT_EQ(ledger_get(path, "s2")->node_id, "n9");
}

TEST_F(LedgerUpdates, PatchTable) {
    struct Case {
        const char* name;
        const char* patch;
        std::string status;
        std::vector<std::string> resource_ids;
        std::optional<std::string> last_error;
        std::optional<std::int64_t> approved_ceiling;
    };
    // Values of the wrong type are skipped one by one, without failing the patch.
    // 9223372036854775808 is one more than the largest signed 64-bit integer, so it is ignored
    // too. An empty list is a valid value and clears the resources.
    const Case cases[] = {
        {"nothing usable",
         R"({"status":1,"lastError":null,"approvedCeiling":2.5,"submitId":"x","nodeId":"y"})",
         "submitted",
         {"r"},
         "old",
         std::nullopt},
        {"texts",
         R"({"status":"done","lastError":"e","resourceIds":["a",1,"b"]})",
         "done",
         {"a", "b"},
         "e",
         std::nullopt},
        {"empty list", R"({"resourceIds":[]})", "submitted", {}, "old", std::nullopt},
        {"negative ceiling", R"({"approvedCeiling":-1})", "submitted", {"r"}, "old", -1},
        {"ceiling too large", R"({"approvedCeiling":9223372036854775808})", "submitted", {"r"}, "old", std::nullopt},
        {"not an object", R"([1])", "submitted", {"r"}, "old", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the base record over the patched one and moves the clock by another 5 seconds, so
        // the time below is compared with the clock and not with `later`.
        SetUp();  // a fresh record each time
        auto updated = ledger_apply_update(path, "s1", json::Value::parse(c.patch), clock);
        // Even a patch with nothing usable counts as applied: the record was found and gets a new
        // update time.
        ASSERT_TRUE(updated && *updated);
        EXPECT_EQ(stored().status, c.status);
        EXPECT_EQ(stored().resource_ids, c.resource_ids);
        EXPECT_EQ(stored().last_error, c.last_error);
        EXPECT_EQ(stored().approved_ceiling, c.approved_ceiling);
        EXPECT_EQ(stored().submit_id, "s1");
        EXPECT_EQ(stored().updated_at, unix_now_secs(clock));
    }
}

TEST_F(LedgerUpdates, MissLeavesTheFileAlone) {
    std::string before = read_file(path);
    // An unknown id is a success that reports false, not an error.
    auto missed = ledger_mark_submitted(path, "nope", clock);
    ASSERT_TRUE(missed);
    EXPECT_FALSE(*missed);
    EXPECT_EQ(read_file(path), before);
    auto no_file = ledger_set_status(dir / "none" / "submits.json", "s1", "x", clock);
    ASSERT_TRUE(no_file);
    EXPECT_FALSE(*no_file);
    // A miss must not create the directory either.
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST_F(LedgerUpdates, WriteFailureKeepsTheFile) {
    std::string before = read_file(path);
    // A directory at the temporary file's path makes it impossible to open that file for writing.
    std::filesystem::create_directories(dir / "submits.json.tmp");
    auto failed = ledger_mark_submitted(path, "s1", clock);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("写临时文件失败 " + (dir / "submits.json.tmp").string() + ": "));
    // New content goes to the temporary file first, so a failure there leaves the ledger as it
    // was.
    EXPECT_EQ(read_file(path), before);
}

}  // namespace
