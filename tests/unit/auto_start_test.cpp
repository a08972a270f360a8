#include "settings/auto_start.h"

#include "fakes/temp_folder.h"
#include "fakes/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

TEST(ExecQuoting, ReservedCharactersAreEscapedInsideDoubleQuotes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/capsulon", R"("/usr/bin/capsulon")"},
        {"/opt/my apps/capsulon", R"("/opt/my apps/capsulon")"},
        {R"(/a"b)", R"("/a\"b")"},
        {"/a`b", R"("/a\`b")"},
        {"/a$HOME", R"("/a\$HOME")"},
        {R"(/a\b)", R"("/a\\b")"},
        {"/50%/x", R"("/50%%/x")"},
        {"/a;b&c|d'e", R"("/a;b&c|d'e")"},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quote_exec_argument(argument), quoted) << argument;
    }
}

TEST(ExecQuoting, TheEntryWritesBackslashesTwiceMoreForTheStringEscapes) {
    const std::string text = auto_start_entry_text(R"(/opt/a b/c\d$)");
    // In the file: quoting gives "/opt/a b/c\\d\$", the string escapes double each backslash.
    const std::string exec_line = R"(Exec="/opt/a b/c\\\\d\\$")";
    EXPECT_NE(text.find("\n" + exec_line + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
}

TEST(ExecQuoting, EveryPathReadsBackAsTheProgramOfItsEntry) {
    for (const std::string path :
         {"/usr/bin/capsulon", "/home/u/my apps/capsulon", R"(/x/"quoted"/bin)", R"(/x/back\slash)",
          R"(/x/\\two)", "/x/`tick`/$var/%u", "/x/new\nline\ttab", "/x/中文/胶囊"}) {
        const AutoStartEntryKeys keys = read_auto_start_entry(auto_start_entry_text(path));
        ASSERT_TRUE(keys.exec) << path;
        const auto arguments = split_exec_value(*keys.exec);
        ASSERT_TRUE(arguments) << path;
        EXPECT_EQ(*arguments, std::vector<std::string>{path});
        EXPECT_FALSE(keys.hidden);
    }
}

TEST(ExecQuoting, SplitsUnquotedAndQuotedArgumentsAndRefusesAnOpenQuote) {
    EXPECT_EQ(split_exec_value("/usr/bin/app --flag %u"),
              (std::vector<std::string>{"/usr/bin/app", "--flag", "%u"}));
    EXPECT_EQ(split_exec_value(R"(  "/a b/app"   "x\"y" )"),
              (std::vector<std::string>{"/a b/app", "x\"y"}));
    EXPECT_EQ(split_exec_value(R"("/a b/app)"), std::nullopt);
}

TEST(AutoStartEntry, OnlyTheMainGroupCounts) {
    const AutoStartEntryKeys keys = read_auto_start_entry("# comment\n"
                                                          "[Desktop Action other]\n"
                                                          "Exec=/bin/other\n"
                                                          "Hidden=true\n"
                                                          "[Desktop Entry]\n"
                                                          "Name=X\n"
                                                          "Exec = /bin/ours\r\n");
    ASSERT_TRUE(keys.exec);
    EXPECT_EQ(*keys.exec, "/bin/ours");
    EXPECT_FALSE(keys.hidden);
}

class AutoStartFolder : public ::testing::Test {
  protected:
    TempFolder temp;
    fs::path executable = temp.path() / "bin dir" / "capsulon";
    ExecutablePathResult path_result = executable;
    AutoStartPlace place{temp.path() / "config" / "autostart", [this] { return path_result; }};

    void SetUp() override { write_text(executable, "#!/bin/sh\n"); }
};

TEST_F(AutoStartFolder, EnablingWritesOurEntryAndDisablingRemovesIt) {
    EXPECT_FALSE(auto_start_enabled(place));

    ASSERT_EQ(apply_auto_start(place, true), std::nullopt);
    EXPECT_TRUE(auto_start_enabled(place));
    EXPECT_EQ(read_text(place.entry_path()), auto_start_entry_text(executable.string()));
    // Only the entry is left in the folder: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(place.folder), fs::directory_iterator()), 1);

    ASSERT_EQ(apply_auto_start(place, false), std::nullopt);
    EXPECT_FALSE(fs::exists(place.entry_path()));
    EXPECT_FALSE(auto_start_enabled(place));
    EXPECT_EQ(apply_auto_start(place, false), std::nullopt);
}

TEST_F(AutoStartFolder, WhatCountsAsOurEntry) {
    const fs::path link = temp.path() / "link-to-capsulon";
    fs::create_symlink(executable, link);
    const std::string ours = quote_exec_argument(executable.string());
    const std::vector<std::pair<std::string, bool>> cases{
        {"[Desktop Entry]\nExec=" + ours + "\n", true},
        {"[Desktop Entry]\nExec=" + ours + " --minimised\n", true},
        {"[Desktop Entry]\nExec=" + link.string() + "\n", true},
        {"[Desktop Entry]\nExec=" + ours + "\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=" + ours + "\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=/usr/bin/other-program\n", false},
        {"[Desktop Entry]\nExec=capsulon\n", false},
        {"[Desktop Entry]\nName=No program\n", false},
        {"[Desktop Entry]\nExec=\"" + executable.string() + "\n", false},
        {"[Other]\nExec=" + ours + "\n", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) {
        write_text(place.entry_path(), text);
        EXPECT_EQ(auto_start_enabled(place), expected) << text;
    }
}

TEST_F(AutoStartFolder, EnablingReplacesAForeignEntry) {
    write_text(place.entry_path(), "[Desktop Entry]\nExec=/usr/bin/other\nHidden=true\n");
    ASSERT_EQ(apply_auto_start(place, true), std::nullopt);
    EXPECT_TRUE(auto_start_enabled(place));
}

TEST_F(AutoStartFolder, AFolderThatCannotBeMadeIsAnOpenFailure) {
    write_text(place.folder, "a file where the folder belongs");
    for (const bool enabled : {true, false}) {
        const auto error = apply_auto_start(place, enabled);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->rfind("打开注册表失败: ", 0), 0u) << *error;
    }
    EXPECT_FALSE(auto_start_enabled(place));

    const AutoStartPlace nowhere{fs::path(), [this] { return path_result; }};
    const auto error = apply_auto_start(nowhere, true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("打开注册表失败: ", 0), 0u) << *error;
}

TEST_F(AutoStartFolder, AnUnknownProgramPathIsReportedAndNothingWritten) {
    path_result = std::string("No such file or directory");
    EXPECT_EQ(apply_auto_start(place, true), "获取程序路径失败: No such file or directory");
    EXPECT_FALSE(fs::exists(place.entry_path()));
    // An entry cannot be ours when our own path is unknown.
    write_text(place.entry_path(), auto_start_entry_text(executable.string()));
    EXPECT_FALSE(auto_start_enabled(place));
}

TEST_F(AutoStartFolder, AWriteThatFailsIsAWriteFailureAndLeavesNoTemporaryFile) {
    fs::create_directories(place.entry_path()); // a folder cannot be replaced by a file
    const auto error = apply_auto_start(place, true);
    EXPECT_EQ(error, "写入注册表失败: " + std::system_category().message(EISDIR));
    EXPECT_EQ(std::distance(fs::directory_iterator(place.folder), fs::directory_iterator()), 1);
}

TEST(AutoStartDefaults, TheRunningProgramIsTheExecutable) {
    const ExecutablePathResult result = current_executable_path();
    const auto* path = std::get_if<fs::path>(&result);
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->is_absolute());
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

} // namespace
} // namespace capsulon
