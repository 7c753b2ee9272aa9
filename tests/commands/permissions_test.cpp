/*
 * Checks which commands a window may call from which page, and how origin patterns match URLs. A
 * grant table is built from a list of command names, and each case asks check_permission about one
 * key, window and origin. The scopes in the same table are read directly, and the URL patterns are
 * tested apart from it.
 */
#include <gtest/gtest.h>

#include "context/permissions.h"

using fw::Origin;

namespace {

// The application commands the table is built for. A name left out is refused even to the local
// main window, as the generate_text row shows. Plugin keys are not listed here although some are
// granted below, so the table builder supplies those itself.
const std::vector<std::string_view> kCommands = {"frontend_ready",          "list_project_summaries",
                                                 "upsert_project_record",   "save_director_screenshot",
                                                 "save_director_recording", "voice_send_tone_to_asset"};

// Passes the window name for both leading fields of the request, so no case here covers the two
// being different. Only the presence of a result is kept; the reason for a refusal is dropped.
bool admitted(const fw::GrantTable& table, std::string_view key, std::string_view window, const Origin& origin) {
    return fw::check_permission(table, key, {window, window, origin}).has_value();
}

}  // namespace

TEST(Permissions, Table) {
    auto table = context::build_permission_tables(kCommands);
    const auto local = Origin::Local();
    // The path, query and fragment show that a grant looks past them: the voice rows are admitted
    // with all three present.
    const auto voice = Origin::Remote("http://127.0.0.1:8765/index.html?x=1#top");
    const auto director = Origin::Remote("http://127.0.0.1:4318/");
    struct Case {
        const char* name;
        const char* key;
        const char* window;
        Origin origin;
        bool admitted;
    };
    // Neighbouring rows mostly change one of key, window and origin, because a grant needs all
    // three to fit. The voice page may list projects in the voice window but not in the director
    // window, while a local page is refused in the voice window and admitted in the director one.
    const Case cases[] = {
        {"main: voice tone refused", "voice_send_tone_to_asset", "main", local, false},
        {"main: upsert", "upsert_project_record", "main", local, true},
        {"desk: director save", "save_director_screenshot", "director-desk-3d", local, true},
        {"voice: list", "list_project_summaries", "voice", voice, true},
        {"voice: tone", "voice_send_tone_to_asset", "voice", voice, true},
        {"voice: core event listen", "plugin:event|listen", "voice", voice, true},
        {"voice: core event emit", "plugin:event|emit", "voice", voice, true},
        {"voice: upsert refused", "upsert_project_record", "voice", voice, false},
        {"director: screenshot", "save_director_screenshot", "director", director, true},
        {"director: recording", "save_director_recording", "director", director, true},
        {"director: list refused", "list_project_summaries", "director", director, false},
        {"voice page in director window", "list_project_summaries", "director", voice, false},
        {"voice page in director window, core", "plugin:event|listen", "director", voice, false},
        {"director page in voice window", "plugin:app|version", "voice", director, false},
        {"local page in voice window", "frontend_ready", "voice", local, false},
        {"local page in voice window, core", "plugin:event|listen", "voice", local, false},
        {"local page in director window", "upsert_project_record", "director", local, true},
        {"voice under localhost", "list_project_summaries", "voice", Origin::Remote("http://localhost:8765/"), false},
        {"voice under https", "list_project_summaries", "voice", Origin::Remote("https://127.0.0.1:8765/"), false},
        {"voice other port", "list_project_summaries", "voice", Origin::Remote("http://127.0.0.1:8766/"), false},
        {"unknown window", "plugin:app|version", "other-window", local, false},
        {"set_title refused", "plugin:window|set_title", "main", local, false},
        {"close admitted", "plugin:window|close", "main", local, true},
        {"drag admitted", "plugin:window|start_dragging", "main", local, true},
        {"fs read for local", "plugin:fs|read_file", "main", local, true},
        {"fs copy refused", "plugin:fs|copy_file", "main", local, false},
        {"fs for voice refused", "plugin:fs|read_file", "voice", voice, false},
        {"open_path admitted", "plugin:opener|open_path", "main", local, true},
        {"open_path refused to the voice page", "plugin:opener|open_path", "voice", voice, false},
        {"open_url admitted", "plugin:opener|open_url", "main", local, true},
        {"window show refused", "plugin:window|show", "main", local, false},
        {"saved before exit, a desk", "plugin:app|saved_for_exit", "director-desk-3d", local, true},
        {"saved before exit refused to the voice page", "plugin:app|saved_for_exit", "voice", voice, false},
        {"unregistered command", "generate_text", "main", local, false},
    };
    for (const auto& c : cases) {
        // Puts the row's name in the failure message; EXPECT below lets the remaining rows run
        // after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(admitted(table, c.key, c.window, c.origin), c.admitted);
    }
}

TEST(Permissions, ScopesAndNoDenials) {
    auto table = context::build_permission_tables(kCommands);
    // With nothing denied outright, the refusals in the table above come from the lack of a
    // fitting grant.
    EXPECT_TRUE(table.denied.empty());
    // The size is asserted before indexing. The entries are checked by position, so a scope added
    // ahead of them shifts the indices here.
    ASSERT_EQ(table.global_scopes["fs"].allow.size(), 8u);
    EXPECT_EQ(table.global_scopes["fs"].allow[0], (fw::Json{{"path", "$HOME/**"}}));
    EXPECT_EQ(table.global_scopes["opener"].allow[3], (fw::Json{{"url", "https://*"}}));
}

TEST(UrlPattern, Table) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    // A pattern without a path accepts every path, query and fragment tried here, but "/only" does
    // not accept "/other". The scheme's case is ignored. Port 80 is the default for http, so a URL
    // without a port matches it, while 8765 has to be written out. A user name in the URL or text
    // that is no URL gives false.
    const Case cases[] = {
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765/a/b?q=1#f", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", true},
        {"http://127.0.0.1:8765", "HTTP://127.0.0.1:8765/", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1/", false},
        {"http://127.0.0.1:80", "http://127.0.0.1/", true},
        {"http://127.0.0.1:8765", "http://user@127.0.0.1:8765/", false},
        {"http://127.0.0.1:8765", "not a url", false},
        {"http://127.0.0.1:8765/only", "http://127.0.0.1:8765/other", false},
    };
    for (const auto& c : cases) {
        // The std::string has to come first, since two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
        EXPECT_EQ(fw::url_pattern_matches(c.pattern, c.url), c.matches);
    }
}
