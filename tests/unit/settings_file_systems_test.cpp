// Saving settings on file systems without permissions, hard links or a rename
// that refuses to replace (FAT, FUSE folders), played on real files.
#include "fakes/fake_secret_store.h"
#include "fakes/limited_file_system.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// The three numbers are errno values that the limited file system answers with for setting
// permissions, making a hard link and a rename that refuses to replace. Zero leaves that call
// working.
struct FileSystemCase {
    const char* what;
    int permissions_error;
    int hard_link_error;
    int refusing_rename_error;
};

// The rows follow the field order above. The same lack can show up as different codes: ENOSYS when
// the kernel has no such call, EOPNOTSUPP when only the file system declines it, so the last two
// rows differ just in those codes.
const FileSystemCase lacking_file_systems[] = {
    {"a FAT folder through FUSE", ENOSYS, EPERM, EINVAL},
    {"a FAT folder", EPERM, EPERM, 0},
    {"no permissions, the rest there", EOPNOTSUPP, 0, 0},
    {"no hard links, no refusing rename in the kernel", 0, EPERM, ENOSYS},
    {"no hard links, no refusing rename in the file system", 0, EOPNOTSUPP, EOPNOTSUPP},
};

class SettingsFileSystemTest : public ::testing::Test {
  protected:
    // The store is built from the folder, the secrets and the limited file system, so it must stay
    // declared after them.
    TempFolder temp;
    FakeSecretStore secrets;
    LimitedFileSystem files;
    SettingsStore store{temp.path() / "config", secrets, files};

    // Sets all three errors together, so a code from the previous row cannot linger when a loop
    // moves on to the next case.
    void lack(const FileSystemCase& c) {
        files.permissions_error = c.permissions_error;
        files.hard_link_error = c.hard_link_error;
        files.refusing_rename_error = c.refusing_rename_error;
    }
};

TEST_F(SettingsFileSystemTest, SavesSucceedAndKeepABrokenFileAsideWithoutReplacingAnyFile) {
    for (const FileSystemCase& c : lacking_file_systems) {
        SCOPED_TRACE(c.what);
        lack(c);
        // Counted anew for each row; otherwise refusals from an earlier row would satisfy the
        // check below.
        files.refused = 0;
        fs::remove_all(store.folder());
        fs::create_directories(store.folder());
        // The user's own file and a link under the first two aside names.
        const fs::path elsewhere = temp.path() / "elsewhere.txt";
        write_text(store.folder() / "settings.json.bad", "mine");
        // The target does not exist, so a write that followed the link would create it, which the
        // check on elsewhere would show.
        fs::create_symlink(elsewhere, store.folder() / "settings.json.bad.1");
        write_text(store.file_path(), "{ broken");

        SettingsData record = load_settings_file(store);
        record.lyric_mode = "info";
        testing::internal::CaptureStderr();
        const std::optional<std::string> error = write_settings_file(record, store);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(error, std::nullopt);

        EXPECT_GT(files.refused, 0); // the save met the missing calls
        EXPECT_EQ(read_text(store.folder() / "settings.json.bad.2"), "{ broken");
        EXPECT_EQ(read_text(store.folder() / "settings.json.bad"), "mine");
        EXPECT_TRUE(fs::is_symlink(store.folder() / "settings.json.bad.1"));
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_EQ(load_settings_file(store).lyric_mode, "info");
        // Never looser than the file system made it from the creation mode.
        EXPECT_EQ(mode_of(store.file_path()) & 0077u, 0u);

        record.lyric_mode = "off";
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
        EXPECT_EQ(load_settings_file(store), record);
        // The second save found a readable file, so it added no settings.json.bad.3 and left no
        // temporary file.
        EXPECT_EQ(folder_entries(store.folder()),
                  (std::vector<std::string>{"settings.json", "settings.json.bad",
                                            "settings.json.bad.1", "settings.json.bad.2"}));
    }
}

TEST_F(SettingsFileSystemTest, OtherFailuresOfTheseCallsStillFailTheSaveAndChangeNothing) {
    // The third row needs EPERM for the hard link as well: that code counts as a missing feature
    // and sends the save on to the refusing rename, whose EACCES is then the error reported.
    const struct {
        FileSystemCase lacking;
        int expected;
    } cases[] = {
        {{"permissions refused for a reason of their own", EIO, 0, 0}, EIO},
        {{"a hard link refused for a reason of its own", 0, EACCES, 0}, EACCES},
        {{"a refusing rename refused for a reason of its own", 0, EPERM, EACCES}, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lacking.what);
        lack(c.lacking);
        fs::remove_all(store.folder());
        write_text(store.file_path(), "{ broken");
        SettingsData record = load_settings_file(store);
        record.lyric_mode = "info";

        // The save returns the system's text for the failing call. The broken file must still be
        // in place under its own name, with neither an aside copy nor a temporary file beside it.
        EXPECT_EQ(write_settings_file(record, store), std::string(std::strerror(c.expected)));
        EXPECT_EQ(read_text(store.file_path()), "{ broken");
        EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
    }
}

} // namespace
} // namespace capsulon
