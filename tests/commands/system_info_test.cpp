/*
 * Checks how version, build and product name are read from the text that system tools and files
 * give. The parsers take that text as a string, so fixed samples cover other languages and broken
 * output. Only the last test asks the machine it runs on, and so it checks the shape of the reply,
 * not its values.
 */
#include <gtest/gtest.h>

#include "commands/system_info.h"

using namespace commands::system_info;

TEST(SystemInfo, VersionFromVerOutput) {
    struct Case {
        const char* name;
        std::string output;
        const char* version;
        const char* build;
    };
    // The version is the text in brackets, less an English "Version " prefix; another language's
    // word stays. The build is the third piece between points: "Versão 10.0.22631.3155" gives
    // 22631, "10.0" has no third piece and gives "unknown", and "10.0." has an empty one.
    const Case cases[] = {
        {"english", "\r\nMicrosoft Windows [Version 10.0.19045.4170]\r\n", "10.0.19045.4170", "19045"},
        {"other language", "Microsoft Windows [Versão 10.0.22631.3155]", "Versão 10.0.22631.3155", "22631"},
        {"empty brackets", "Microsoft Windows []", "", "unknown"},
        {"two pieces", "Microsoft Windows [Version 10.0]", "10.0", "unknown"},
        {"trailing point", "Microsoft Windows [Version 10.0.]", "10.0.", ""},
        {"no brackets", "Microsoft Windows", "unknown", "unknown"},
        {"unclosed", "Microsoft Windows [Version 10.0.1", "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string version = version_from_ver_output(c.output);
        EXPECT_EQ(version, c.version);
        // A version that was not found is never passed to build_from_version; its build counts as
        // "unknown".
        EXPECT_EQ(version == "unknown" ? "unknown" : build_from_version(version), c.build);
    }
}

TEST(SystemInfo, ProductNameFromRegOutput) {
    // Blanks inside the value are kept. A missing line, a type other than REG_SZ or a blank value
    // falls back to "Windows".
    EXPECT_EQ(product_name_from_reg_output("\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\r\n"
                                           "    ProductName    REG_SZ    Windows 10 Pro for Workstations\r\n"),
              "Windows 10 Pro for Workstations");
    EXPECT_EQ(product_name_from_reg_output("ERROR: The system was unable to find the specified registry key"),
              "Windows");
    EXPECT_EQ(product_name_from_reg_output("    ProductName    REG_DWORD    0x1"), "Windows");
    EXPECT_EQ(product_name_from_reg_output("    ProductName    REG_SZ    "), "Windows");
    EXPECT_EQ(product_name_from_reg_output(""), "Windows");
}

TEST(SystemInfo, OsReleaseName) {
    // PRETTY_NAME wins although NAME comes first, and the quotes are removed. With neither key the
    // result is empty.
    EXPECT_EQ(parse_os_release_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(parse_os_release_name("NAME=Fedora\n"), "Fedora");
    EXPECT_EQ(parse_os_release_name("ID=x\n"), "");
}

TEST(SystemInfo, ReplyHasItsThreeKeysInOrder) {
    auto info = get_runtime_system_info();
    EXPECT_FALSE(info.os_name.empty());
    std::string text = to_json_text(info);
    EXPECT_TRUE(text.starts_with("{\"osName\":"));
    EXPECT_LT(text.find("\"osVersion\""), text.find("\"osBuild\""));
}
