// The manifest fetch against the release server: addresses, statuses, charsets, redirects, limits,
// parsing after the signature, and the brand check.
#include <gtest/gtest.h>

#include "commands/update/check.h"
#include "relay/built_in_relay.h"
#include "update_fixture.h"

using namespace commands::update;
using test_support::Reply;

namespace {

class ManifestFetch : public update_test::ReleaseTest {
  protected:
    // Folds success and failure into one string, so that tables and single checks can compare a
    // whole fetch with one value.
    std::string outcome() {
        auto manifest = fetch_release_manifest("stable", settings);
        return manifest ? "ok" : manifest.error();
    }
};

}  // namespace

TEST_F(ManifestFetch, BaseAddress) {
    const std::string built_in = std::string(relay::built_in_relay_url()) + "/updates";
    // A value that is blank after trimming counts as not set. Anything else is taken exactly as
    // given, with its spaces and closing slash, so the trimming serves the blank test alone.
    const std::pair<const char*, std::string> cases[] = {
        {"", built_in},
        {" \t ", built_in},
        {" http://h/u ", " http://h/u "},
        {"http://h/u/", "http://h/u/"},
    };
    for (const auto& [value, base] : cases) {
        SCOPED_TRACE(value);
        ::setenv("UPDATE_MANIFEST_URL", value, 1);
        EXPECT_EQ(update_manifest_base_url(), base);
    }
    ::unsetenv("UPDATE_MANIFEST_URL");
    // Removing the variable gives the same address as a blank value.
    EXPECT_EQ(update_manifest_base_url(), built_in);
    // The parts are joined as they stand. The base's slash meets the joining one, and the space
    // before Beta is neither trimmed nor escaped, nor is its capital lowered.
    EXPECT_EQ(manifest_url("http://h/u/", "tarnis", " Beta"), "http://h/u//tarnis/latest- Beta.json");
}

TEST_F(ManifestFetch, AcceptedManifestIsReadAsPublished) {
    // Extra members and a null date are accepted; of a key given twice in `platforms` the later wins.
    const std::string text =
        R"({"version":"2.0.0","extra":[1],"release_date":null,"release_notes_url":"https://n.example",)"
        R"("brand":" tarnis ","platforms":{"linux-x86_64":{"url":"a","sha256":"x","size":1},)"
        R"("linux-x86_64":{"url":"b","sha256":"y","size":0},"windows-x86_64":{"url":"w","sha256":"z","size":2}}})";
    release.publish(update_test::kBrand, "beta", text);
    auto manifest = fetch_release_manifest("beta", settings);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "2.0.0");
    EXPECT_EQ(manifest->release_notes_url, "https://n.example");
    // Three entries were sent, but the two for linux-x86_64 share a key and fold into one, with
    // the later address and its size of 0. A repeated field such as `version` is an error instead,
    // as ParsedOnlyAfterTheSignature shows.
    ASSERT_EQ(manifest->platforms.size(), 2u);
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "b");
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").size, 0u);

    auto requests = release.server().requests();
    // The manifest comes first and its signature second, at the same address with ".sig" added.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, manifest_path("beta"));
    EXPECT_EQ(requests[1].target, manifest_path("beta") + ".sig");
    for (const auto& request : requests)
        EXPECT_EQ(request.header("User-Agent"), "Tarnis-Vastrel-Updater");
}

TEST_F(ManifestFetch, BaseAddressEndingInSlashGivesADoubleSlash) {
    ::setenv("UPDATE_MANIFEST_URL", (release.base_url() + "/").c_str(), 1);
    EXPECT_EQ(outcome(), "manifest fetch returned 404 Not Found");
    ASSERT_EQ(release.server().request_count(), 1u);
    // The target is checked as the server received it: the doubled slash is sent along and not
    // folded into one. The count of 1 shows that the signature was not requested after the 404.
    EXPECT_EQ(release.server().requests()[0].target, "/updates//tarnis/latest-stable.json");
}

TEST_F(ManifestFetch, StatusesOfTheTwoDownloads) {
    // The manifest missing: its signature is not asked for.
    EXPECT_EQ(outcome(), "manifest fetch returned 404 Not Found");
    EXPECT_EQ(release.server().request_count(), 1u);

    // 599 has no standard reason phrase, so a fixed text takes its place in the message.
    release.server().on("GET", manifest_path(), Reply::text(599, "x"));
    EXPECT_EQ(outcome(), "manifest fetch returned 599 <unknown status code>");

    release.publish(update_test::kBrand, "stable", update_test::manifest_json("1.0.0"));
    // The manifest itself is now fine and just its signature is missing. This has wording of its
    // own, which says that the manifest is refused.
    release.server().on("GET", manifest_path() + ".sig", Reply::text(404, "gone"));
    EXPECT_EQ(outcome(), "更新清单缺少签名（404 Not Found）——拒绝使用该清单");
}

TEST_F(ManifestFetch, CharsetsAndByteOrderMarks) {
    // Signed over the UTF-8 text; served in other encodings that decode to it.
    const std::string text = update_test::manifest_json("1.0.0", R"(,"release_notes_url":"说明")");
    // The same manifest with the two characters of the notes address in GBK, two bytes each.
    // Decoded as GBK it equals the signed text; decoded as UTF-8 it does not.
    const std::string gbk = update_test::manifest_json("1.0.0", ",\"release_notes_url\":\"\xCB\xB5\xC3\xF7\"");
    struct Case {
        const char* name;
        std::string served;
        std::string content_type;
        std::string expected;
    };
    // A byte order mark decides first, then the charset label, and UTF-8 is the fallback for a
    // missing or unknown one. The label may be quoted and in either case. The second entry would
    // fail if the GBK label won over the mark.
    const Case cases[] = {
        {"UTF-8 mark dropped", "\xEF\xBB\xBF" + text, "application/json", "ok"},
        {"UTF-8 mark over a GBK label", "\xEF\xBB\xBF" + text, "application/json; charset=GBK", "ok"},
        {"GBK by its label", gbk, "application/json; charset=\"gbk\"", "ok"},
        {"GBK read as UTF-8 is other text", gbk, "application/json", "清单内容与签名不符（可能被篡改）"},
        {"unknown charset reads as UTF-8", text, "application/json; charset=x-unknown", "ok"},
    };
    // One token serves the five cases, which works because the signature is checked over the
    // decoded text and not over the bytes sent. For the same reason the mark must be dropped
    // before the check.
    const std::string token = release.key().manifest_token(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        release.server().on("GET", manifest_path(), Reply::text(200, c.served, c.content_type));
        release.publish_signature(update_test::kBrand, "stable", token);
        auto manifest = fetch_release_manifest("stable", settings);
        EXPECT_EQ(manifest ? "ok" : manifest.error(), c.expected);
        if (manifest) {
            EXPECT_EQ(manifest->release_notes_url, "说明");
        }
    }

    // A UTF-16 mark decides too.
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each character gives little-endian UTF-16, as the mark FF FE announces.
    // This shortcut holds for ASCII text only.
    for (char c : update_test::manifest_json("3.0"))
        utf16 += std::string{c, '\0'};
    release.publish_signature(update_test::kBrand, "stable",
                              release.key().manifest_token(update_test::manifest_json("3.0")));
    release.server().on("GET", manifest_path(), Reply::text(200, utf16, "application/json"));
    EXPECT_EQ(outcome(), "ok");
}

TEST_F(ManifestFetch, RedirectsUpToFive) {
    release.publish(update_test::kBrand, "stable", update_test::manifest_json("1.0.0"));
    // The base address is a front door that redirects into a chain of hops ending at the real files.
    auto& server = release.server();
    server.on("GET", "/front/tarnis/latest-stable.json", Reply::redirect(302, server.url("/hop0")));
    server.on("GET", "/front/tarnis/latest-stable.json.sig",
              Reply::redirect(302, server.url(manifest_path() + ".sig")));
    ::setenv("UPDATE_MANIFEST_URL", server.url("/front").c_str(), 1);
    // Links /hop0 to /hop1 and so on, with the last hop leading to the real manifest. A later call
    // with a larger number replaces the old last link: after chain(5), /hop3 leads to /hop4 and no
    // longer to the manifest.
    auto chain = [&](int hops) {
        for (int i = 0; i < hops; ++i) {
            std::string target = i + 1 == hops ? manifest_path() : "/hop" + std::to_string(i + 1);
            server.on("GET", "/hop" + std::to_string(i), Reply::redirect(302, server.url(target)));
        }
    };
    chain(4);  // the front door and four hops: five redirects
    EXPECT_EQ(outcome(), "ok");
    chain(5);  // a sixth
    // The limit is reported as a failed fetch with the usual prefix. The test compares just that
    // prefix and leaves the rest of the wording open.
    EXPECT_TRUE(outcome().starts_with("manifest fetch: ")) << outcome();
}

TEST_F(ManifestFetch, RedirectsLeadToHttpsAddressesOnly) {
    auto& server = release.server();
    ::setenv("UPDATE_MANIFEST_URL", server.url("/front").c_str(), 1);
    // Another host, and a plain-http one: refused, and the error names where it led (without its query).
    server.on("GET", "/front/tarnis/latest-stable.json", Reply::redirect(302, "http://mirror.example/m.json?t=1"));
    EXPECT_EQ(outcome(),
              "manifest fetch: redirect to http://mirror.example/m.json refused: only https addresses are followed");
    // Without the tests' loopback allowance, even this machine's own http is refused.
    server.on("GET", "/front/tarnis/latest-stable.json", Reply::redirect(302, server.url(manifest_path())));
    // Until here the settings let redirects reach this machine over http, which the chain in
    // RedirectsUpToFive depends on. The target is the manifest's own address on the same server,
    // so the scope alone causes the refusal.
    settings.redirects = http::RedirectScope::HttpsOnly;
    EXPECT_TRUE(outcome().starts_with("manifest fetch: redirect to http://127.0.0.1:")) << outcome();
    // An https address on another host is followed (here it answers nothing).
    server.on("GET", "/front/tarnis/latest-stable.json", Reply::redirect(302, "https://127.0.0.1:1/m.json"));
    auto followed = outcome();
    EXPECT_TRUE(followed.starts_with("manifest fetch: ")) << followed;
    // A refused redirect and a failed connection share the prefix checked above. The missing
    // refusal text is what shows that the address was really tried.
    EXPECT_EQ(followed.find("refused: only https"), std::string::npos) << followed;
    ::unsetenv("UPDATE_MANIFEST_URL");
}

TEST_F(ManifestFetch, BodiesAreBoundedWhileTheyArrive) {
    // The padding alone is 1 << 20 = 1048576 bytes, so the JSON around it takes the body past 1
    // MiB.
    const std::string big = update_test::manifest_json("1.0.0", ",\"pad\":\"" + std::string(1u << 20, 'x') + "\"");
    release.publish(update_test::kBrand, "stable", big);
    EXPECT_TRUE(outcome().starts_with("manifest read: ")) << outcome();
    // The manifest failed first, so its signature was not requested.
    EXPECT_EQ(release.server().request_count(), 1u);

    release.publish(update_test::kBrand, "stable", update_test::manifest_json("1.0.0"));
    // The signature has a bound of its own: 1048577 bytes are refused while the manifest beside it
    // is small and valid.
    release.publish_signature(update_test::kBrand, "stable", std::string((1u << 20) + 1, 'a'));
    EXPECT_TRUE(outcome().starts_with("manifest signature read: ")) << outcome();

    // Sent in chunks with no length announced, the limit still holds.
    release.server().on("GET", manifest_path(),
                        Reply::chunked(200, {big.substr(0, 600000), big.substr(600000)}, std::chrono::milliseconds(0)));
    // The first chunk has 600000 bytes and the second a little over 448576. Neither passes 1 MiB
    // by itself, so the running total is what has to be checked.
    EXPECT_TRUE(outcome().starts_with("manifest read: ")) << outcome();
}

TEST_F(ManifestFetch, UnreachableServer) {
    ::setenv("UPDATE_MANIFEST_URL", "http://127.0.0.1:1/updates", 1);
    EXPECT_TRUE(outcome().starts_with("manifest fetch: ")) << outcome();
    ::setenv("UPDATE_MANIFEST_URL", "ftp://127.0.0.1/updates", 1);
    // A scheme the client cannot fetch ends in the same kind of error as a port where nothing
    // listens, so callers have one prefix to expect.
    EXPECT_TRUE(outcome().starts_with("manifest fetch: ")) << outcome();
}

TEST_F(ManifestFetch, ParsedOnlyAfterTheSignature) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The column is that of the last character read. {"version":"1.0"} has 17 characters, and the
    // missing field is noticed at its closing brace, column 17. In the negative size, "-1" fills
    // columns 64 and 65, so 65 is reported.
    const Case cases[] = {
        {"missing platforms", R"({"version":"1.0"})", "manifest parse: missing field `platforms` at line 1 column 17"},
        {"negative size", R"({"version":"1","platforms":{"a":{"url":"u","sha256":"s","size":-1}}})",
         "manifest parse: invalid value: integer `-1`, expected u64 at line 1 column 65"},
        {"fractional size", R"({"version":"1","platforms":{"a":{"url":"u","sha256":"s","size":1.5}}})",
         "manifest parse: invalid type: floating point `1.5`, expected u64 at line 1 column 66"},
        {"not an object", "[]",
         "manifest parse: invalid length 0, expected struct UpdateManifest with 5 elements at line 1 column 2"},
        {"empty platforms", R"({"version":"1","platforms":{}})", "ok"},
        {"version twice", R"({"version":"1","version":"2","platforms":{}})",
         "manifest parse: duplicate field `version` at line 1 column 24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing signs the text as well, so these malformed manifests pass the signature check
        // and the parser's own error comes through.
        release.publish(update_test::kBrand, "stable", c.text);
        EXPECT_EQ(outcome(), c.expected);
    }
    // Text that is no JSON, under a signature that fails: the signature is what is reported.
    release.publish(update_test::kBrand, "stable", "{not json");
    // Replaces the matching signature with one made for another text. Both checks would now fail,
    // so the message tells which one runs first.
    release.publish_signature(update_test::kBrand, "stable", release.key().manifest_token("other"));
    EXPECT_EQ(outcome(), "清单内容与签名不符（可能被篡改）");
}

TEST_F(ManifestFetch, BrandCheck) {
    // The brand is trimmed and then compared with its case: " other " is reported without its
    // spaces, and "Tarnis" is not "tarnis". An empty, blank or null brand makes no claim and
    // passes. In the raw string \t stays a JSON escape, which the parser turns into a tab.
    const std::pair<const char*, std::string> cases[] = {
        {R"(" other ")", "更新清单属于「other」品牌，本机是「tarnis」——拒绝使用该清单"},
        {R"("Tarnis")", "更新清单属于「Tarnis」品牌，本机是「tarnis」——拒绝使用该清单"},
        {R"("tarnis")", "ok"},
        {R"("")", "ok"},
        {R"(" \t")", "ok"},
        {"null", "ok"},
    };
    for (const auto& [brand, expected] : cases) {
        SCOPED_TRACE(brand);
        release.publish(update_test::kBrand, "stable",
                        update_test::manifest_json("1.0", R"(,"brand":)" + std::string(brand)));
        EXPECT_EQ(outcome(), expected);
    }
}

TEST_F(ManifestFetch, LatestReleaseTag) {
    // The version is trimmed once, then its leading v and V letters are removed, with no second
    // trim: "v 1.0" keeps its inner space. " vV " becomes "vV" and then nothing, which is reported
    // as an empty version.
    const std::pair<const char*, std::string> cases[] = {
        {"vV2.0", "2.0"},
        {" V1.4.2 ", "1.4.2"},
        {"v 1.0", " 1.0"},
        {"0.0.1", "0.0.1"},
        {"", "empty version in manifest"},
        {" vV ", "empty version in manifest"},
    };
    for (const auto& [version, expected] : cases) {
        SCOPED_TRACE(version);
        release.publish(update_test::kBrand, "stable",
                        R"({"version":")" + std::string(version) + R"(","platforms":{}})");
        // The platforms object is empty in these manifests, so the tag does not depend on a build
        // for this machine.
        auto tag = check_latest_release_tag(settings);
        EXPECT_EQ(tag ? *tag : tag.error(), expected);
    }
    // A signature that answers 500 is treated like an absent one. The manifest left from the last
    // round has an empty version, yet the signature is what gets reported, because the version is
    // looked at later.
    release.server().on("GET", manifest_path() + ".sig", Reply::text(500, ""));
    EXPECT_EQ(check_latest_release_tag(settings).error(),
              "更新清单缺少签名（500 Internal Server Error）——拒绝使用该清单");
}
