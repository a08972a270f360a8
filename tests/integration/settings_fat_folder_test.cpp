// Settings saved into a real FAT folder mounted through FUSE.
#include "fakes/fake_secret_store.h"
#include "fakes/test_files.h"
#include "fat_folder.h"
#include "platform/linux/secret_store_linux.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

TEST(SettingsOnAFatFolder, SavesSucceedAndBrokenFilesAreKeptAsideWithoutReplacingAny) {
    const FatFolder stick;
    if (stick.unavailable()) {
        // The value doubles as the reason, so the skip message says why no FAT folder could be
        // mounted.
        GTEST_SKIP() << *stick.unavailable();
    }
    FakeSecretStore secrets;
    const SettingsStore store(stick.path() / "config", secrets);
    fs::create_directories(store.folder());
    // The first name for a broken file is already taken by a file of the user's, so the broken
    // settings have to move on to the next free name, settings.json.bad.1.
    write_text(store.folder() / "settings.json.bad", "mine");
    write_text(store.file_path(), "{ broken");

    SettingsData record = load_settings_file(store);
    record.lyric_mode = "info";
    // The captured error output is dropped; the test judges the save by its result and by the
    // files.
    testing::internal::CaptureStderr();
    const std::optional<std::string> first = write_settings_file(record, store);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(first, std::nullopt);
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad"), "mine");
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad.1"), "{ broken");
    // The record read back equals the one saved, so the new settings file is whole although the
    // old one was broken.
    EXPECT_EQ(load_settings_file(store), record);

    // Broken by hand while the program runs, by an editor that writes a new
    // file: fusefat does not cut a file short when it is opened to be rewritten.
    fs::remove(store.file_path());
    write_text(store.file_path(), "{ broken by hand");
    record.weather_city = "Oslo";
    testing::internal::CaptureStderr();
    // Nothing loads the file between the damage and this save, so the save itself has to notice
    // that the file is broken and keep it. With .bad and .bad.1 taken, it goes to .bad.2.
    const std::optional<std::string> second = write_settings_file(record, store);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(second, std::nullopt);
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad.2"), "{ broken by hand");
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad.1"), "{ broken");
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad"), "mine");
    EXPECT_EQ(load_settings_file(store), record);
    // The exact list also rules out temporary files left behind by the two saves.
    EXPECT_EQ(folder_entries(store.folder()),
              (std::vector<std::string>{"settings.json", "settings.json.bad", "settings.json.bad.1",
                                        "settings.json.bad.2"}));
}

TEST(SettingsOnAFatFolder, TheAiKeyIsProtectedWithAKeyFileThereAndComesBack) {
    const FatFolder stick;
    if (stick.unavailable()) {
        GTEST_SKIP() << *stick.unavailable();
    }
    SettingsData record;
    record.ai_api_key = "sk-on-the-stick";
    {
        // Both stores end with this scope, so the key has to come back from the key file on the
        // stick.
        const auto secrets = make_key_file_secret_store(stick.path() / "data");
        const SettingsStore store(stick.path() / "config", *secrets);
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
        // The settings file must not contain the key as plain text.
        EXPECT_EQ(read_text(store.file_path()).find("sk-on-the-stick"), std::string::npos);
    }
    const auto secrets = make_key_file_secret_store(stick.path() / "data");
    const SettingsStore store(stick.path() / "config", *secrets);
    EXPECT_EQ(load_settings_file(store), record);
    // Making the key leaves nothing beside it, even on a file system without hard links.
    EXPECT_EQ(folder_entries(key_file_path(stick.path() / "data").parent_path()),
              std::vector<std::string>{"secret-key"});
}

} // namespace
} // namespace capsulon
