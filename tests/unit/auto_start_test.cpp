/*
 * Tests switching start at login on and off through an entry file in a temporary folder. An
 * AutoStartPlace bundles the folder, a callback that finds the running program and the reader and
 * writer of entries. apply_auto_start writes or removes the entry and returns an error text or
 * nothing, while auto_start_enabled is true only if the entry names this same program. The last
 * test checks the real path lookup.
 */
#include "settings/auto_start.h"

#include "fakes/plain_autostart_entries.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, and the later ones use the earlier ones,
// so the order matters. The callback reads path_result when it is called, which lets a test change
// the result after place is built.
class AutoStartFolder : public ::testing::Test {
  protected:
    TempFolder temp;
    PlainAutoStartEntries entries;
    fs::path executable = temp.path() / "bin dir" / "capsulon";
    ExecutablePathResult path_result = executable;
    AutoStartPlace place{temp.path() / "config" / "autostart", [this] { return path_result; },
                         &entries};

    void SetUp() override { write_text(executable, "#!/bin/sh\n"); }
};

TEST_F(AutoStartFolder, EnablingWritesOurEntryAndDisablingRemovesIt) {
    EXPECT_FALSE(auto_start_enabled(place));

    ASSERT_EQ(apply_auto_start(place, true), std::nullopt);
    EXPECT_TRUE(auto_start_enabled(place));
    EXPECT_EQ(read_text(place.entry_path()), executable.string());

    ASSERT_EQ(apply_auto_start(place, false), std::nullopt);
    EXPECT_FALSE(fs::exists(place.entry_path()));
    EXPECT_FALSE(auto_start_enabled(place));
    // Disabling with no entry present counts as success.
    EXPECT_EQ(apply_auto_start(place, false), std::nullopt);
}

// The link has another path but leads to the same file, so it counts as this program.
TEST_F(AutoStartFolder, OnlyThisExecutableCountsDirectlyOrThroughALink) {
    const fs::path link = temp.path() / "link-to-capsulon";
    fs::create_symlink(executable, link);
    fs::create_directories(place.folder);
    const std::vector<std::pair<std::string, bool>> cases{
        {executable.string(), true},
        {link.string(), true},
        {"/usr/bin/other-program", false},
        {"capsulon", false}, // a bare name is not this executable
    };
    for (const auto& [program, expected] : cases) {
        write_text(place.entry_path(), program);
        EXPECT_EQ(auto_start_enabled(place), expected) << program;
    }
}

TEST_F(AutoStartFolder, AFolderThatCannotBeMadeIsAnOpenFailure) {
    write_text(place.folder, "a file where the folder belongs");
    for (const bool enabled : {true, false}) {
        const auto error = apply_auto_start(place, enabled);
        ASSERT_TRUE(error);
        // rfind with position 0 tests for a prefix, which leaves the system's reason after it
        // open.
        EXPECT_EQ(error->rfind("打开注册表失败: ", 0), 0u) << *error;
    }
    EXPECT_FALSE(auto_start_enabled(place));

    const AutoStartPlace nowhere{fs::path(), [this] { return path_result; }, &entries};
    const auto error = apply_auto_start(nowhere, true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("打开注册表失败: ", 0), 0u) << *error;
}

TEST_F(AutoStartFolder, AnUnknownProgramPathIsReportedAndNothingWritten) {
    // A std::string selects the error side of the result, where a path would mean success.
    path_result = std::string("No such file or directory");
    EXPECT_EQ(apply_auto_start(place, true), "获取程序路径失败: No such file or directory");
    EXPECT_FALSE(fs::exists(place.entry_path()));
    // An entry cannot be ours when our own path is unknown.
    write_text(place.entry_path(), executable.string());
    EXPECT_FALSE(auto_start_enabled(place));
}

TEST_F(AutoStartFolder, AnEntryThatCannotBeWrittenIsAWriteFailure) {
    fs::create_directories(place.entry_path()); // a folder cannot be replaced by a file
    EXPECT_EQ(apply_auto_start(place, true),
              "写入注册表失败: " + std::system_category().message(EISDIR));
    EXPECT_FALSE(auto_start_enabled(place));
}

TEST(AutoStartDefaults, TheRunningProgramIsTheExecutable) {
    const ExecutablePathResult result = current_executable_path();
    const auto* path = std::get_if<fs::path>(&result);
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->is_absolute());
    // Compares the files themselves and not their spelling, since /proc/self/exe is a link to the
    // running program.
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

} // namespace
} // namespace capsulon
