// The autostart entry read and written by GLib's key-file code, on real files.
#include "platform/linux/autostart_entries_glib.h"

#include "app/app_icon.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "settings/auto_start.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Each test starts with a fresh temporary folder and writes at most one entry, at `file`, through
// the same `entries` object.
class GKeyFileEntries : public ::testing::Test {
  protected:
    TempFolder temp;
    GKeyFileAutoStartEntries entries;
    // Built from `temp`, so it has to stay declared after it. Nothing exists at this path until a
    // test creates it.
    fs::path file = temp.path() / "capsulon.desktop";
};

// Each path goes through write and read at the same location, so every round after the first also
// replaces an earlier entry. The paths hold characters that mean something to the key-file format,
// to shell quoting or to the percent codes of Exec. One that was escaped wrongly would come back
// changed or split into several arguments.
TEST_F(GKeyFileEntries, EveryProgramPathReadsBackAsTheEntrysOnlyArgument) {
    for (const std::string path :
         {"/usr/bin/capsulon", "/home/u/my apps/capsulon", R"(/x/"quoted"/bin)", R"(/x/back\slash)",
          R"(/x/\\two)", "/x/`tick`/$var/%u", "/x/50%%/x", "/x/new\nline\ttab", "/x/中文/胶囊",
          "/x/semi;colon&amp|pipe'quote"}) {
        // Asserted, not just expected: after a failed write the read below could find the previous
        // path's entry.
        ASSERT_EQ(entries.write(file, path), std::nullopt) << path;
        const std::optional<AutoStartEntry> entry = entries.read(file);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->exec_arguments, std::vector<std::string>{path});
        EXPECT_FALSE(entry->hidden);
    }
}

TEST_F(GKeyFileEntries, TheWrittenEntryIsAnApplicationWhoseProgramGlibFinds) {
    // GLib takes an entry only when the program its Exec names exists and may run.
    const fs::path executable = temp.path() / "my apps" / "capsulon$1";
    write_text(executable, "#!/bin/sh\n");
    fs::permissions(executable, fs::perms(0755));
    const std::string program = executable.string();
    ASSERT_EQ(entries.write(file, program), std::nullopt);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Capsulon");
    // The icon is borrowed from `info`, so it is used before `info` is released and is not
    // released itself.
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(G_IS_THEMED_ICON(icon));
    EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(icon))[0],
                 std::string(app_icon_name).c_str());
    g_object_unref(info);
    // Written atomically: nothing but the entry (and the program) is in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

// Each row is a whole file written by hand, so the reader is also tested on text that the writer
// would not produce.
TEST_F(GKeyFileEntries, WhatTheReaderTakesFromAnEntry) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> arguments; // empty: no entry
        // Compared only where a row expects an entry.
        bool hidden = false;
    };
    // The rows fix these rules: codes such as %u come back as they stand, another group's Exec and
    // Hidden have no influence, and a Hidden value that is not a boolean counts as not hidden. A
    // missing Exec or an unclosed quote means no entry at all.
    const std::vector<Case> cases{
        {"[Desktop Entry]\nExec=\"/a b/app\" --min %u\n", {{"/a b/app", "--min", "%u"}}},
        {"# comment\n[Desktop Action other]\nExec=/bin/other\nHidden=true\n"
         "[Desktop Entry]\nName=X\nExec=/bin/ours\n",
         {{"/bin/ours"}}},
        {"[Desktop Entry]\nExec=/bin/ours\nHidden=true\n", {{"/bin/ours"}}, true},
        {"[Desktop Entry]\nExec=/bin/ours\nHidden=false\n", {{"/bin/ours"}}},
        {"[Desktop Entry]\nExec=/bin/ours\nHidden=maybe\n", {{"/bin/ours"}}},
        {"[Desktop Entry]\nExec=/x/\\\\s\n", {{"/x/s"}}}, // "\\" in the file, then a shell escape
        {"[Desktop Entry]\nName=No program\n", std::nullopt},
        {"[Desktop Entry]\nExec=\"/open quote\n", std::nullopt},
        {"[Other]\nExec=/bin/ours\n", std::nullopt},
        {"Exec=/bin/ours\n", std::nullopt}, // no group
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write_text(file, c.text);
        const std::optional<AutoStartEntry> entry = entries.read(file);
        // Once this holds, an entry that was read implies expected arguments, so `*c.arguments`
        // below is not taken from an empty optional.
        ASSERT_EQ(entry.has_value(), c.arguments.has_value()) << c.text;
        if (entry) {
            EXPECT_EQ(entry->exec_arguments, *c.arguments) << c.text;
            EXPECT_EQ(entry->hidden, c.hidden) << c.text;
        }
    }
}

// Tries three things in turn at the same path: nothing, a FIFO and a directory.
TEST_F(GKeyFileEntries, OnlyARegularFileIsRead) {
    EXPECT_FALSE(entries.read(file)); // missing
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(entries.read(file)); // returns at once instead of waiting for a writer
    // The FIFO has to go first, or the directory could not be created under the same name.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(entries.read(file));
}

TEST_F(GKeyFileEntries, AnEntryThatCannotBeWrittenGivesTheReasonAndLeavesNoTemporaryFile) {
    // A directory at the entry's own path makes the write fail whatever the user's permissions
    // are.
    fs::create_directory(file);
    const std::optional<std::string> error = entries.write(file, "/usr/bin/capsulon");
    ASSERT_TRUE(error);
    // Looks for the system's own text for EISDIR instead of a fixed sentence, and allows other
    // words around it.
    EXPECT_NE(error->find(std::system_category().message(EISDIR)), std::string::npos) << *error;
    // The one item left is the directory made above.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST_F(GKeyFileEntries, AutoStartThroughTheEntries) {
    const fs::path executable = temp.path() / "bin" / "capsulon";
    write_text(executable, "#!/bin/sh\n");
    // The place holds a reference to `executable` through the lambda and a pointer to `entries`;
    // both outlive it here.
    const AutoStartPlace place{temp.path() / "autostart",
                               [&] { return ExecutablePathResult(executable); }, &entries};
    ASSERT_EQ(apply_auto_start(place, true), std::nullopt);
    EXPECT_TRUE(auto_start_enabled(place));
    // The added line falls into the last group of the file, where it marks the entry as hidden
    // while its Exec line stays as it was.
    write_text(place.entry_path(), read_text(place.entry_path()) + "Hidden=true\n");
    EXPECT_FALSE(auto_start_enabled(place));
    ASSERT_EQ(apply_auto_start(place, true), std::nullopt); // replaces the switched-off entry
    EXPECT_TRUE(auto_start_enabled(place));
    ASSERT_EQ(apply_auto_start(place, false), std::nullopt);
    EXPECT_FALSE(fs::exists(place.entry_path()));
}

} // namespace
} // namespace capsulon
