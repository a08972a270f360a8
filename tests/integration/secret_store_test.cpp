/*
 * Checks that a secret key, once made, is handed out again by every later store over the same
 * place, whether that is a key file or the desktop's Secret Service. The tests ask new store
 * objects for the key, so agreement between two answers has to come from what was stored and not
 * from memory. Settings written with one store are also read back through another. The tests that
 * depend on a keyring skip themselves when the machine is not in the state they need.
 */
#include "platform/linux/secret_store_linux.h"

#include "fakes/limited_file_system.h"
#include "fakes/scoped_environment_variable.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

TEST(KeyFileSecretStore, MakesOnePrivateKeyAndKeepsIt) {
    TempFolder temp;
    // Pointing the data folder at the temporary one keeps the test away from the user's real key.
    ScopedEnvironmentVariable data_home("XDG_DATA_HOME", (temp.path() / "data").c_str());
    ASSERT_EQ(default_data_home(), temp.path() / "data");

    const SecretKeyResult first =
        make_key_file_secret_store(default_data_home())->get_or_create_key();
    ASSERT_TRUE(first.key) << first.error;
    const fs::path file = key_file_path(default_data_home());
    EXPECT_EQ(file, temp.path() / "data" / "capsulon" / "secret-key");
    // The file holds the bare 32 bytes, readable by the owner alone, in a folder that is closed to
    // others too.
    EXPECT_EQ(fs::file_size(file), 32u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);

    // A later start reads the same key instead of making another.
    const SecretKeyResult again =
        make_key_file_secret_store(default_data_home())->get_or_create_key();
    ASSERT_TRUE(again.key) << again.error;
    EXPECT_EQ(*again.key, *first.key);
    // One entry means that no temporary file from making the key is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST(KeyFileSecretStore, StoresStartingTogetherAgreeOnOneKey) {
    TempFolder temp;
    constexpr int starters = 8;
    // The vector has its full size before the threads start, so each thread writes an element of
    // its own and needs no lock.
    std::vector<SecretKeyResult> results(starters);
    std::vector<std::thread> threads;
    for (int i = 0; i < starters; ++i) {
        threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                make_key_file_secret_store(temp.path())->get_or_create_key();
        });
    }
    // The results may be read only after all threads are joined.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const SecretKeyResult& result : results) {
        ASSERT_TRUE(result.key) << result.error;
        EXPECT_EQ(*result.key, *results.front().key);
    }
}

TEST(KeyFileSecretStore, MakesItsKeyWhereTheFileSystemLacksPermissionsOrHardLinks) {
    // Each case lists the errno values with which the file system refuses an operation; 0 leaves
    // that operation working.
    const struct {
        const char* what;
        int permissions_error;
        int hard_link_error;
        int refusing_rename_error;
    } cases[] = {
        {"a FAT folder through FUSE", ENOSYS, EPERM, EINVAL},
        {"a FAT folder", EPERM, EPERM, 0},
        {"no hard links, no refusing rename in the kernel", 0, EPERM, ENOSYS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        LimitedFileSystem files;
        files.permissions_error = c.permissions_error;
        files.hard_link_error = c.hard_link_error;
        files.refusing_rename_error = c.refusing_rename_error;

        const SecretKeyResult made =
            make_key_file_secret_store(temp.path(), files)->get_or_create_key();
        ASSERT_TRUE(made.key) << made.error;
        // Without a refusal the limits were never met, and the case would prove nothing about
        // them.
        EXPECT_GT(files.refused, 0);
        const fs::path file = key_file_path(temp.path());
        // The mask 0077 picks the group and other bits. They must be clear even where permissions
        // cannot be set.
        EXPECT_EQ(mode_of(file) & 0077u, 0u);
        // This store uses the ordinary file system, so it shows that the key written under the
        // limits is a normal key file.
        const SecretKeyResult again = make_key_file_secret_store(temp.path())->get_or_create_key();
        ASSERT_TRUE(again.key) << again.error;
        EXPECT_EQ(*again.key, *made.key);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST(KeyFileSecretStore, DamagedKeyFileIsAnErrorAndIsNotReplaced) {
    TempFolder temp;
    const fs::path file = key_file_path(temp.path());
    fs::create_directories(file.parent_path());
    // Five bytes instead of 32. Replacing the file would give a new key, and anything protected
    // with the old one could no longer be read.
    std::ofstream(file, std::ios::binary) << "short";
    const SecretKeyResult result = make_key_file_secret_store(temp.path())->get_or_create_key();
    EXPECT_FALSE(result.key);
    EXPECT_NE(result.error.find("damaged"), std::string::npos) << result.error;
    EXPECT_EQ(fs::file_size(file), 5u);
}

TEST(KeyFileSecretStore, SettingsKeyOutlivesTheProgram) {
    TempFolder temp;
    {
        // The inner scope ends both stores, so the second half has only the files to work from, as
        // after a restart.
        auto secrets = make_key_file_secret_store(temp.path() / "data");
        const SettingsStore store(temp.path() / "config", *secrets);
        SettingsData record;
        record.ai_api_key = "sk-kept-across-starts";
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    }
    auto secrets = make_key_file_secret_store(temp.path() / "data");
    const SettingsStore store(temp.path() / "config", *secrets);
    EXPECT_EQ(load_settings_file(store).ai_api_key, "sk-kept-across-starts");
}

TEST(UserSecretStore, FallsBackToTheKeyFileWhenNoKeyringAnswers) {
    // An empty reason means that the keyring can be reached, hence the negated test here and the
    // plain one in the keyring test below.
    if (const std::optional<std::string> reason = keyring_unreachable_reason(); !reason) {
        GTEST_SKIP() << "a Secret Service answers here, so the fallback is not taken";
    }
    TempFolder temp;
    const SecretKeyResult result = make_user_secret_store(temp.path())->get_or_create_key();
    ASSERT_TRUE(result.key) << result.error;
    // Reading the same folder through the plain key file store shows where the fallback put its
    // key.
    const SecretKeyResult from_file = make_key_file_secret_store(temp.path())->get_or_create_key();
    ASSERT_TRUE(from_file.key) << from_file.error;
    EXPECT_EQ(*result.key, *from_file.key);
}

TEST(KeyringSecretStore, KeepsOneKeyInTheSecretService) {
    if (const std::optional<std::string> reason = keyring_unreachable_reason()) {
        GTEST_SKIP() << "no Secret Service answers: " << *reason;
    }
    const SecretKeyResult first = make_keyring_secret_store()->get_or_create_key();
    if (!first.key) {
        // A keyring that answers but cannot store without asking the user (no default
        // collection, a locked one and no display for its prompt) is not ours to test.
        GTEST_SKIP() << "the Secret Service answers but does not store: " << first.error;
    }
    const SecretKeyResult again = make_keyring_secret_store()->get_or_create_key();
    ASSERT_TRUE(again.key) << again.error;
    EXPECT_EQ(*again.key, *first.key);
}

} // namespace
} // namespace capsulon
