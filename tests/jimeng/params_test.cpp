// Reading the ten parameter records from a command's "params" value, object and array forms.
#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "jimeng/params.h"

namespace {

using namespace jimeng;

// Text that is not JSON gets a prefix of its own, so a slip in a test's input is not mistaken for
// a refusal by the record's reader. Only the second step, from_value, is under test.
template <class T>
Result<T> read(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return std::unexpected("does not parse: " + value.error());
    return json::from_value<T>(*value);
}

// Flattens the result to text, with "ok" for success. Each instantiation has the same signature
// whatever the record, so rows for different records can share one table.
template <class T>
std::string read_outcome(std::string_view text) {
    auto result = read<T>(text);
    return result ? "ok" : result.error();
}

// Besides the messages, the rows fix which failure wins. Keys that are present are read in byte
// order, not in the order written: for {"projectId":1,"name":2} the error is about 2, as "name"
// sorts first. Missing fields are looked for only after that, so {"mode":1} fails on mode and not
// on the absent nodeId.
TEST(Params, ReadingTable) {
    struct Case {
        const char* name;
        // Points at the read_outcome instantiation for the row's record type.
        std::string (*read)(std::string_view);
        std::string params;
        // Compared whole, so a change of wording in the reader fails the row.
        std::string expected;
    };
    // Null stands for "absent" only on optional keys. A defaulted key may be left out but not be
    // null, which is why submitId null is refused for a run. Whole numbers written as 5.0 are
    // refused too, and 9223372036854775808 is one past the largest i64. A ceiling of -1 is read,
    // since it fits the type; the reader does not judge its meaning.
    const Case cases[] = {
        // Null on required, defaulted and optional keys.
        {"required null", read_outcome<CanvasCreateParams>, R"({"name":null})",
         "invalid type: null, expected a string"},
        {"optional null", read_outcome<CanvasCreateParams>, R"({"name":"n","projectId":null})", "ok"},
        {"defaulted text null", read_outcome<RunParams>, R"({"nodeId":"n","submitId":null})",
         "invalid type: null, expected a string"},
        {"defaulted list null", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","submitIds":null})",
         "invalid type: null, expected a sequence"},
        {"defaulted map null", read_outcome<NodeCreateParams>, R"({"kind":"k","flags":null})",
         "invalid type: null, expected a map"},
        {"flags not a map", read_outcome<NodeCreateParams>, R"({"kind":"k","flags":[1]})",
         "invalid type: sequence, expected a map"},
        {"flags of any values", read_outcome<NodeCreateParams>, R"({"kind":"k","flags":{"a":[[{}],null],"b":{"c":1}}})",
         "ok"},
        {"confirm ceiling null", read_outcome<ConfirmParams>, R"({"nodeIds":[],"creditCeiling":null})",
         "invalid type: null, expected i64"},
        {"wait null is absent", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","wait":null})", "ok"},
        {"wait string", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","wait":"true"})",
         R"(invalid type: string "true", expected a boolean)"},
        // Integer rules.
        {"detail 5.0", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","detail":5.0})",
         "invalid type: floating point `5.0`, expected i64"},
        {"detail string", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","detail":"5"})",
         R"(invalid type: string "5", expected i64)"},
        {"timeout -1", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","timeoutSecs":-1})",
         "invalid value: integer `-1`, expected u64"},
        {"ceiling -1 read", read_outcome<NodeUpscaleParams>, R"({"nodeId":"n","creditCeiling":-1})", "ok"},
        {"ceiling past i64", read_outcome<ConfirmParams>, R"({"nodeIds":[],"creditCeiling":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"confirm 10.0", read_outcome<ConfirmParams>, R"({"nodeIds":[],"creditCeiling":10.0})",
         "invalid type: floating point `10.0`, expected i64"},
        {"list element not a string", read_outcome<QuoteParams>, R"({"nodeIds":["a",1]})",
         "invalid type: integer `1`, expected a string"},
        // The first failure by key byte order, before missing keys.
        {"first bad key in byte order", read_outcome<CanvasCreateParams>, R"({"projectId":1,"name":2})",
         "invalid type: integer `2`, expected a string"},
        {"detail before wait", read_outcome<NodeUpscaleParams>, R"({"wait":"x","detail":"y","nodeId":"n"})",
         R"(invalid type: string "y", expected i64)"},
        {"bad key before missing key", read_outcome<NodeUpscaleParams>, R"({"mode":1})",
         "invalid type: integer `1`, expected a string"},
        {"missing in position order", read_outcome<ConfirmParams>, R"({})", "missing field `nodeIds`"},
        {"missing ceiling", read_outcome<ConfirmParams>, R"({"nodeIds":[]})", "missing field `creditCeiling`"},
        {"upload without projectId", read_outcome<ResourceUploadParams>, R"({"file":"f","sourceUrl":"u"})",
         "missing field `projectId`"},
        {"upload projectId null", read_outcome<ResourceUploadParams>, R"({"projectId":null})",
         "invalid type: null, expected a string"},
        {"key in other case skipped", read_outcome<RunParams>, R"({"NodeId":"n"})", "missing field `nodeId`"},
        {"unknown keys skipped", read_outcome<OperationGetParams>, R"({"submitId":"s","x":{"y":[null]}})", "ok"},
        // Other kinds of value.
        {"params null", read_outcome<QuoteParams>, "null", "invalid type: null, expected struct QuoteParams"},
        {"params string", read_outcome<RunParams>, R"("x")", R"(invalid type: string "x", expected struct RunParams)"},
        // Array form.
        {"array of one name", read_outcome<CanvasCreateParams>, R"(["n"])", "ok"},
        {"empty canvas array", read_outcome<CanvasCreateParams>, "[]",
         "invalid length 0, expected struct CanvasCreateParams with 2 elements"},
        {"canvas array of three", read_outcome<CanvasCreateParams>, R"(["n",null,1])",
         "invalid length 3, expected fewer elements in array"},
        {"empty run array", read_outcome<RunParams>, "[]",
         "invalid length 1, expected struct RunParams with 6 elements"},
        {"run array of two", read_outcome<RunParams>, R"(["s","n"])", "ok"},
        {"upload array of two", read_outcome<ResourceUploadParams>, R"(["f","u"])",
         "invalid length 3, expected struct ResourceUploadParams with 7 elements"},
        {"array element null on required", read_outcome<RunParams>, R"(["s",null])",
         "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.params), c.expected);
    }
}

// An empty array names each record with its field count, when its first field is required.
TEST(Params, FieldCounts) {
    // The number is the index of the first position that is required and has no element. Here that
    // is name at position 0, so an empty array gives 0.
    EXPECT_EQ(read_outcome<CanvasCreateParams>("[]"),
              "invalid length 0, expected struct CanvasCreateParams with 2 elements");
    // Three optional positions come before projectId, so the empty array fails only at index 3.
    // The array ["f","u"] in the table above gives the same 3: the number is not the length of the
    // array that was passed.
    EXPECT_EQ(read_outcome<ResourceUploadParams>("[]"),
              "invalid length 3, expected struct ResourceUploadParams with 7 elements");
    EXPECT_EQ(read_outcome<NodeUpscaleParams>("[]"),
              "invalid length 0, expected struct NodeUpscaleParams with 11 elements");
    EXPECT_EQ(read_outcome<NodeCreateParams>("[]"),
              "invalid length 0, expected struct NodeCreateParams with 5 elements");
    // Position 0 may be left out and position 1 may not, so the count is 1 here, and likewise for
    // the confirm and run records below. For a run this means that submitId comes before nodeId,
    // and that ["s","n"] is a complete array.
    EXPECT_EQ(read_outcome<QuoteParams>("[]"), "invalid length 1, expected struct QuoteParams with 2 elements");
    EXPECT_EQ(read_outcome<ConfirmParams>("[]"), "invalid length 1, expected struct ConfirmParams with 4 elements");
    EXPECT_EQ(read_outcome<RunParams>("[]"), "invalid length 1, expected struct RunParams with 6 elements");
    // The four positions are submitId, projectId, timeoutSecs and intervalSecs. Only the first is
    // required, so a caller can stop after any of them. Reordering the fields would change what
    // existing arrays mean.
    EXPECT_EQ(read_outcome<OperationWaitParams>("[]"),
              "invalid length 0, expected struct OperationWaitParams with 4 elements");
    EXPECT_EQ(read_outcome<OperationGetParams>("[]"),
              "invalid length 0, expected struct OperationGetParams with 2 elements");
    EXPECT_EQ(read_outcome<ResourceDownloadParams>("[]"),
              "invalid length 0, expected struct ResourceDownloadParams with 3 elements");
}

TEST(Params, ValuesAndDefaults) {
    // The reader neither trims nor limits: " n " keeps its spaces and a timeout of 0 stays 0.
    // submitId is not a key of this record, whose list is called submitIds, so "x" is skipped as
    // unknown and the list stays empty.
    auto upscale = read<NodeUpscaleParams>(R"({"nodeId":" n ","submitId":"x","timeoutSecs":0})");
    ASSERT_TRUE(upscale) << upscale.error();
    EXPECT_EQ(upscale->node_id, " n ");
    EXPECT_TRUE(upscale->submit_ids.empty());
    EXPECT_EQ(upscale->timeout_secs, 0u);
    EXPECT_FALSE(upscale->wait);

    // An empty list still counts as given, so the check for missing fields passes and the list
    // arrives empty.
    auto quote = read<QuoteParams>(R"({"nodeIds":[]})");
    ASSERT_TRUE(quote);
    EXPECT_TRUE(quote->node_ids.empty());

    auto run = read<RunParams>(R"({"nodeId":"n"})");
    ASSERT_TRUE(run);
    // An absent submitId reads as "", not as a missing value, so code that uses the record has to
    // treat the empty text as "none given".
    EXPECT_EQ(run->submit_id, "");

    // The key b comes twice and the later value wins, leaving two entries with b at 2. The map is
    // ordered by key, so a comes first although b was written before it.
    auto create = read<NodeCreateParams>(R"({"kind":"k","flags":{"b":1,"a":true,"b":2}})");
    ASSERT_TRUE(create);
    ASSERT_EQ(create->flags.size(), 2u);
    EXPECT_EQ(create->flags.begin()->first, "a");
    EXPECT_EQ(create->flags.at("b"), 2);

    // Optional fields past the end of a shorter array are absent; given ones are read in position order.
    auto wait = read<OperationWaitParams>(R"(["s",null,30])");
    ASSERT_TRUE(wait) << wait.error();
    EXPECT_EQ(wait->submit_id, "s");
    // The null holds the place of projectId, so that 30 lands on timeoutSecs; in the array form an
    // optional field in the middle cannot simply be dropped.
    EXPECT_FALSE(wait->project_id);
    EXPECT_EQ(wait->timeout_secs, 30u);
    EXPECT_FALSE(wait->interval_secs);

    // Four of the seven positions are given. projectId is the fourth, so this is the shortest
    // array that can satisfy the record; importKind lies past the end and is absent.
    auto upload = read<ResourceUploadParams>(R"(["", null, "Image", "p"])");
    ASSERT_TRUE(upload) << upload.error();
    // Empty text is a value and stays distinct from null, which the second position shows to be
    // accepted as absent.
    EXPECT_EQ(upload->file, "");
    EXPECT_EQ(upload->project_id, "p");
    EXPECT_FALSE(upload->import_kind);
}

}  // namespace
