/*
 * Checks two ways of getting a machine id: from the text a Windows registry query prints, and from
 * a list of files tried in order. The parser is handed its text directly, so its table runs on any
 * platform, while the file reader works in a temporary folder. Both give the same error when
 * nothing qualifies.
 */
#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using platform::parse_reg_machine_guid;

TEST(MachineId, RegistryQueryOutputTable) {
    const std::string not_found = "MachineGuid not found";
    struct Case {
        const char* name;
        std::string output;
        Result<std::string> expected;
    };
    // A value needs at least 32 bytes: the dashed GUID has 36 and passes, "3F2504E0-4F89" has 13
    // and doesn't. A line that is too short is skipped and the search goes on, and blanks and tabs
    // around the value are removed.
    const Case cases[] = {
        {"usual reply",
         "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
         "    MachineGuid    REG_SZ    3F2504E0-4F89-11D3-9A0C-0305E82C3301\r\n\r\n",
         std::string("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
        {"value shorter than 32 bytes", "    MachineGuid    REG_SZ    3F2504E0-4F89\r\n", std::unexpected(not_found)},
        {"first qualifying line wins",
         "x REG_SZ short\n    MachineGuid    REG_SZ    0123456789abcdef0123456789abcdef\n"
         "    Other    REG_SZ    ffffffffffffffffffffffffffffffff\n",
         std::string("0123456789abcdef0123456789abcdef")},
        {"invalid bytes elsewhere", "\xff\xfe garbage\n MachineGuid REG_SZ \t0123456789abcdef0123456789abcdef \n",
         std::string("0123456789abcdef0123456789abcdef")},
        {"no REG_SZ line", "ERROR: The system was unable to find the specified registry key or value.\r\n",
         std::unexpected(not_found)},
        {"empty output", "", std::unexpected(not_found)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_reg_machine_guid(c.output), c.expected);
    }
}

TEST(MachineId, FilesAreTriedInOrder) {
    test_support::TempDir dir;
    const std::string id = "b08dfa6083e7567a1921a715000001fb";
    test_support::write_file(dir / "empty", "\n");
    test_support::write_file(dir / "dbus", id + "\n");
    // A path that can't be read and a file with only a newline are both passed over, so the third
    // file decides.
    platform::MachineIdSettings settings{.files = {dir / "absent", dir / "empty", dir / "dbus"}};
    EXPECT_EQ(platform::read_machine_guid(settings), id);
    settings.files = {dir / "absent", dir / "empty"};
    EXPECT_EQ(platform::read_machine_guid(settings), std::unexpected(std::string("MachineGuid not found")));
}
