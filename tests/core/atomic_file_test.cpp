#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/bytes.h"
#include "support/temp_dir.h"

using test_support::bytes_of;
using test_support::entries_in;

TEST(AtomicFile, ReplacesContentWithTheGivenMode) {
    test_support::TempDir dir;
    auto target = dir / "key.bin";
    test_support::write_file(target, "old content that is longer");
    ASSERT_TRUE(write_file_atomically(target, bytes_of("new"), 0600));
    EXPECT_EQ(test_support::read_file(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, FailureLeavesNoTemporaryBehind) {
    test_support::TempDir dir;
    // A folder where the file must go: the rename fails after the content was written.
    auto target = dir / "taken";
    std::filesystem::create_directory(target);
    auto written = write_file_atomically(target, bytes_of("data"));
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("(os error"), std::string::npos) << written.error();
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(entries_in(dir.path()), 1u);

    auto missing_folder = write_file_atomically(dir / "absent" / "file", bytes_of("data"));
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), "No such file or directory (os error 2)");
}

TEST(AtomicFile, APreparedReplacementTouchesTheTargetOnlyWhenCommitted) {
    test_support::TempDir dir;
    auto target = dir / "project.json";
    test_support::write_file(target, "earlier");
    {
        auto dropped = PreparedReplacement::write(target, bytes_of("never"));
        ASSERT_TRUE(dropped) << dropped.error().text;
        EXPECT_EQ(test_support::read_file(target), "earlier");
        EXPECT_EQ(entries_in(dir.path()), 2u);  // the target and the written temporary
    }
    EXPECT_EQ(entries_in(dir.path()), 1u);  // dropped uncommitted: the temporary went
    auto kept = PreparedReplacement::write(target, bytes_of("later"));
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(test_support::read_file(target), "earlier");
    ASSERT_TRUE(kept->commit());
    EXPECT_EQ(test_support::read_file(target), "later");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A folder in the target's place is found before anything depends on the replacement; a folder
    // that takes no temporary is told apart, for callers that then write in place.
    std::filesystem::create_directory(dir / "taken");
    auto taken = PreparedReplacement::write(dir / "taken", bytes_of("x"));
    EXPECT_EQ(taken.error().step, AtomicWriteStep::Rename);
    EXPECT_EQ(taken.error().text, "Is a directory (os error 21)");
    auto no_folder = PreparedReplacement::write(target / "below-a-file", bytes_of("x"));
    EXPECT_EQ(no_folder.error().step, AtomicWriteStep::Create);
    EXPECT_EQ(no_folder.error().text, "Not a directory (os error 20)");
}

TEST(AtomicFile, OnlyTemporariesNamedAsOursAreListedWhateverTheirDateAndOneCanBeCompleted) {
    namespace fs = std::filesystem;
    test_support::TempDir dir;
    auto target = dir / "project.json";
    test_support::write_file(target, "earlier");
    test_support::write_file(dir / "project.json.tmp-tarnis-Left01", "whole");
    fs::last_write_time(dir / "project.json.tmp-tarnis-Left01",
                        fs::file_time_type::clock::now() + std::chrono::hours(24));
    // Files of the user's (or of another program) that only look like temporaries, and a link under a
    // temporary's name, whatever it leads to.
    for (const char* name :
         {"project.json.tmp-backup", "project.json.tmp-Left02", "project.json.tmp-tarnis-Left3",
          "project.json.tmp-tarnis-Left044", "project.json.tmp-tarnis-Left-5", "notes.tmp-tarnis-Left06"})
        test_support::write_file(dir / name, "someone else's");
    fs::create_symlink(dir / "project.json.tmp-tarnis-Left01", dir / "project.json.tmp-tarnis-Link07");

    EXPECT_EQ(temporaries_of(target), std::vector<fs::path>{dir / "project.json.tmp-tarnis-Left01"});
    ASSERT_TRUE(complete_replacement(dir / "project.json.tmp-tarnis-Left01", target));
    EXPECT_EQ(test_support::read_file(target), "whole");
    EXPECT_TRUE(temporaries_of(target).empty());
    EXPECT_EQ(complete_replacement(dir / "project.json.tmp-tarnis-Left01", target).error(),
              "No such file or directory (os error 2)");

    // The temporary a replacement really writes is one.
    auto in_flight = PreparedReplacement::write(target, bytes_of("later"));
    ASSERT_TRUE(in_flight) << in_flight.error().text;
    EXPECT_EQ(temporaries_of(target).size(), 1u);
}
