// Every writer that replaces a file others rely on, run into a full disk: a file-size limit (or /dev/full
// behind the temporary) cuts the new content short. The writer must report the failure, leave the previous
// files byte for byte, and leave nothing new beside them. (A project's project.json follows its saved row
// instead: tests/project/save_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/image/commands.h"
#include "commands/image/download.h"
#include "commands/image/save_out.h"
#include "commands/image/store.h"
#include "commands/project_state/update.h"
#include "core/atomic_file.h"
#include "core/base64.h"
#include "jimeng/store.h"
#include "phone_pilot/cert/pilot_certificate.h"
#include "relay/device.h"
#include "support/file_size_limit.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Larger than a write chunk, so chunked writers fail after their first chunk, not before it.
const std::string kNewContent(512 * 1024, 'n');

// The span only borrows the string's memory, so the string must outlive the call that reads the
// bytes. The writers pass kNewContent, which lives for the whole run.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Wraps raw bytes as a data URL for the writers that take an image source. The payload is plain
// letters under a PNG label, so these rows depend on the writers storing the bytes without
// decoding a picture. Base64 turns the 524288 bytes of kNewContent into 699052 characters.
std::string png_source(const std::string& content) {
    return "data:image/png;base64," + base64_encode(content);
}

// Lists direct entries only, files and folders alike, as a set because directory order is
// unspecified and the test looks names up. The iterator throws on a folder that does not exist, so
// a writer's prepare must have created the parent of each file it names.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One row of the table. The test calls prepare once and then write twice in the same folder, first
// under the fault and then without it, so write has to be repeatable and must not rely on state
// its first call used up.
struct Writer {
    const char* name;
    // The file-size limit during the write; none where the failure comes from elsewhere.
    std::optional<rlim_t> limit;
    // Puts the previous files in place under the folder and names the ones that must stay as they are.
    // A writer of content-named files has none: the folder it writes into is named instead.
    std::function<std::vector<fs::path>(const fs::path&)> prepare;
    // Runs the writer with content larger than the limit; true when it reported success.
    std::function<bool(const fs::path&)> write;
};

// The whole table runs inside one test, so the clock, server and app are shared by its rows; only
// the folder passed to each writer is its own.
class WriteFaults : public ::testing::Test {
  protected:
    std::vector<Writer> writers();

    test_support::TempDir temp;
    test_support::ManualClock clock;
    // Holds a pointer to the clock declared above it. Members are destroyed in reverse order, so
    // that order keeps the clock alive as long as the settings.
    commands::image::ImageCommandSettings image_settings{.clock = &clock};
    test_support::LoopbackServer server;
    test_support::HeadlessApp app;
};

// The rows that need the clock, image settings, server or app capture the fixture's pointer, so
// the returned table is usable only while the fixture lives.
std::vector<Writer> WriteFaults::writers() {
    using commands::project_state::StoreFolders;
    return {
        {"atomic replace", 64,
         [](const fs::path& dir) {
             write_file(dir / "file", "previous");
             return std::vector{dir / "file"};
         },
         [](const fs::path& dir) { return write_file_atomically(dir / "file", bytes_of(kNewContent)).has_value(); }},
        {"chunked atomic replace", 64 * 1024,
         [](const fs::path& dir) {
             write_file(dir / "file", "previous");
             return std::vector{dir / "file"};
         },
         [this](const fs::path& dir) {
             // The limit lets through 64 KiB of the 512 KiB, an eighth, so the write is cut
             // partway.
             return write_file_chunked_atomically(dir / "file", bytes_of(kNewContent), clock).has_value();
         }},
        {"project.json fields kept in step", 64 * 1024,
         [](const fs::path& dir) {
             // The bulk sits in the old file: the update changes only a short name, but writing
             // the document back carries the 512 KiB of nodes past the limit.
             write_file(dir / "p1" / "project.json", R"({"name": "before", "nodes": ")" + kNewContent + "\"}");
             return std::vector{dir / "p1" / "project.json"};
         },
         [](const fs::path& dir) {
             test_support::LogCapture log;
             commands::project_state::sync_project_json_fields(dir.string(), "p1", {{"name", "after"}},
                                                               {"read failed", "serialize failed", "write failed"});
             // The outcome is judged from the log here: a warning counts as failure, so the
             // capture has to exist before the call.
             return log.messages(logging::Level::Warn).empty();
         }},
        {"device key", 16,
         [](const fs::path& dir) {
             // Old and new keys are both 32 bytes but differ in every byte, so a replaced or
             // half-replaced key shows in the content comparison. The limit of 16 stops the new
             // one halfway.
             write_file(dir / "app" / "device_key.bin", std::string(32, '\x11'));
             return std::vector{dir / "app" / "device_key.bin"};
         },
         [](const fs::path& dir) {
             test_support::LogCapture log;
             const std::vector<std::uint8_t> seed(32, 0x22);
             relay::store_device_key({.app_data_dir = dir / "app"}, seed);
             return log.messages(logging::Level::Warn).empty();
         }},
        {"generated image", 64 * 1024,
         [](const fs::path& dir) {
             // This neighbour brings the images folder into the before-and-after listing, where a
             // partly written image would appear as a name other than other.png.
             write_file(dir / "p1" / "images" / "other.png", "another image");
             return std::vector{dir / "p1" / "images" / "other.png"};
         },
         [this](const fs::path& dir) {
             StoreFolders folders{dir / "appdata", dir / "bin"};
             return commands::image::persist_generated_image(folders, bytes_of(kNewContent), "png", dir.string(), "p1",
                                                             clock)
                 .has_value();
         }},
        {"image stored from a source", 64 * 1024,
         [](const fs::path& dir) {
             write_file(dir / "p1" / "images" / "other.png", "another image");
             return std::vector{dir / "p1" / "images" / "other.png"};
         },
         [this](const fs::path& dir) {
             StoreFolders folders{dir / "appdata", dir / "bin"};
             return commands::image::persist_image_source(folders, png_source(kNewContent), dir.string(),
                                                          std::string("p1"), image_settings)
                 .has_value();
         }},
        {"image saved over a user's file", 64 * 1024,
         [](const fs::path& dir) {
             write_file(dir / "out" / "keep.png", "previous");
             return std::vector{dir / "out" / "keep.png"};
         },
         [this](const fs::path& dir) {
             StoreFolders folders{dir / "appdata", dir / "bin"};
             return commands::image::save_image_source_to_path(folders, png_source(kNewContent),
                                                               (dir / "out" / "keep.png").string(), image_settings)
                 .has_value();
         }},
        {"download saved over a user's file", 64 * 1024,
         [this](const fs::path& dir) {
             // The route is set up before the write and answers both attempts. A file-size limit
             // does not apply to sockets, so it can cut the saved file but not the reply on its
             // way.
             server.on("GET", "/big.png", test_support::Reply::text(200, kNewContent, "image/png"));
             write_file(dir / "out" / "keep.png", "previous");
             return std::vector{dir / "out" / "keep.png"};
         },
         [this](const fs::path& dir) {
             StoreFolders folders{dir / "appdata", dir / "bin"};
             fs::create_directories(folders.app_data);
             return commands::image::download_asset_to_path(folders, server.url("/big.png"),
                                                            (dir / "out" / "keep.png").string(), image_settings)
                 .has_value();
         }},
        {"Jimeng store", 1024,
         [](const fs::path& dir) {
             write_file(dir / "submits.json", "previous");
             return std::vector{dir / "submits.json"};
         },
         [](const fs::path& dir) {
             jimeng::LedgerFile ledger;
             // The ids s0 to s199 come to 690 characters (10 of two, 90 of three, 100 of four).
             // Each is used as key and as submit_id, 1380 in all, which is over the limit of 1024
             // before any JSON punctuation.
             for (int i = 0; i < 200; ++i)
                 ledger.submits["s" + std::to_string(i)].submit_id = "s" + std::to_string(i);
             return jimeng::write_json_atomic(dir / "submits.json", ledger).has_value();
         }},
        {"Jimeng store on a full disk", std::nullopt,
         [](const fs::path& dir) {
             write_file(dir / "submits.json", "previous");
             // The store reuses the temporary's name; here it leads to the full device.
             fs::create_symlink("/dev/full", jimeng::temp_path_for(dir / "submits.json"));
             return std::vector{dir / "submits.json"};
         },
         [](const fs::path& dir) {
             jimeng::LedgerFile ledger;
             ledger.submits["s1"].submit_id = "s1";
             auto written = jimeng::write_json_atomic(dir / "submits.json", ledger);
             // The link existed before the listing was taken, so the general check for leftovers
             // would accept it; hence this check of its own. symlink_status looks at the link
             // itself, where a plain exists would follow it to /dev/full. The link must also be
             // gone for the second write to succeed.
             EXPECT_FALSE(fs::exists(fs::symlink_status(jimeng::temp_path_for(dir / "submits.json"))));
             return written.has_value();
         }},
        {"pilot certificate", 100,
         [this](const fs::path& dir) {
             // Creates a real certificate for one address. The write asks for another, so the
             // stored one does not serve and new files have to be written, against a limit of 100
             // bytes.
             EXPECT_TRUE(phone_pilot::load_or_create_pilot_certificate(dir / "cert", {"10.0.0.1"}, clock));
             // The metadata is dropped first on purpose (a new certificate never pairs with an old key).
             return std::vector{dir / "cert" / phone_pilot::kCertFileName, dir / "cert" / phone_pilot::kKeyFileName};
         },
         [this](const fs::path& dir) {
             return phone_pilot::load_or_create_pilot_certificate(dir / "cert", {"10.0.0.2"}, clock).has_value();
         }},
        {"file written over a user's file by the page", 64 * 1024,
         [this](const fs::path&) {
             // Ignores the folder it is given and works in the app's home, so home is the folder
             // whose names are compared.
             const fs::path file = app.handle().paths().home / "note.txt";
             write_file(file, "previous");
             return std::vector{file};
         },
         [this](const fs::path&) {
             auto reply =
                 app.invoke("plugin:fs|write_text_file",
                            {{"path", (app.handle().paths().home / "note.txt").string()}, {"data", kNewContent}});
             return reply.ok;
         }},
    };
}

TEST_F(WriteFaults, AFailedWriteKeepsThePreviousFilesAndLeavesNothingBehind) {
    int index = 0;
    for (const auto& writer : writers()) {
        SCOPED_TRACE(writer.name);
        // A folder for each row keeps equal names apart: the first two rows both write a file
        // called "file".
        const fs::path dir = temp / ("writer-" + std::to_string(index++));
        fs::create_directories(dir);
        // Runs before any limit is set, so the previous files are written whole even where they
        // are larger than the limit.
        const std::vector<fs::path> kept = writer.prepare(dir);
        std::map<fs::path, std::string> before;
        std::map<fs::path, std::set<std::string>> folders_before;
        for (const auto& file : kept) {
            before[file] = read_file(file);
            folders_before[file.parent_path()] = names_in(file.parent_path());
        }

        bool reported_success = false;
        if (writer.limit) {
            // The limit lasts until the end of this block, so the checks and the repeated write
            // below run without it.
            test_support::FileSizeLimit limit(*writer.limit);
            reported_success = writer.write(dir);
        } else {
            reported_success = writer.write(dir);
        }

        EXPECT_FALSE(reported_success);
        for (const auto& [file, content] : before)
            EXPECT_EQ(read_file(file), content) << file;
        for (const auto& [folder, names] : folders_before) {
            // Compares one way only: a new name fails, a vanished one does not, which lets the
            // certificate's dropped metadata pass.
            for (const auto& name : names_in(folder))
                EXPECT_TRUE(names.contains(name)) << "left behind: " << (folder / name);
        }
        // The same write with room to spare succeeds: the failure above came from the fault alone.
        EXPECT_TRUE(writer.write(dir));
    }
}

}  // namespace
