/*
 * Runs the settings load and save against real files in a temporary folder and checks both the
 * returned values and what is left on disk. A load answers defaults when the text cannot be used,
 * while a save returns no value on success or an error text. Many tests put a file, link, pipe or
 * lock in place first, then load, change the record and save. They end by comparing the folder's
 * full list of entries, which exposes stray temporary or aside files. Later tests cover the
 * protected AI key, the wait for a running save at exit and the choice of base folder.
 */
#include "settings/settings_file.h"

#include "app/app_state.h"
#include "fakes/fake_secret_store.h"
#include "fakes/scoped_environment_variable.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "settings/ai_key_protection.h"
#include "settings/file_replacement.h"
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstring>
#include <sys/resource.h>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder and its own fake secrets. The store is declared last because its
// initializer uses the other two.
class SettingsFileTest : public ::testing::Test {
  protected:
    TempFolder temp;
    FakeSecretStore secrets;
    SettingsStore store{temp.path() / "config", secrets};

    // Parses the file without going through the store, so the result is the key as written on
    // disk, still protected. When the text does not parse, the test is marked failed and an empty
    // string comes back.
    std::string stored_ai_key() {
        const SettingsRead read = read_settings_data(read_text(store.file_path()));
        EXPECT_TRUE(read.data) << read.error;
        return read.data ? read.data->ai_api_key : std::string();
    }
};

// Loading has a side effect: it makes the folder with mode 0700. The file itself first appears
// with a save.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndMakesOnlyThePrivateFolder) {
    EXPECT_EQ(load_settings_file(store), SettingsData{});
    EXPECT_EQ(store.folder(), temp.path() / "config" / "capsulon");
    EXPECT_TRUE(fs::is_directory(store.folder()));
    EXPECT_EQ(mode_of(store.folder()), 0700u);
    EXPECT_FALSE(fs::exists(store.file_path()));
}

TEST_F(SettingsFileTest, PartialFileKeepsItsValuesAndDefaultsTheRest) {
    write_text(store.file_path(), R"({"lyric_mode":"off","weather_lat":31})");
    SettingsData expected;
    expected.lyric_mode = "off";
    expected.weather_lat = 31.0;
    EXPECT_EQ(load_settings_file(store), expected);
}

// A file is taken whole or not at all. The second row holds a valid "off" beside a wrongly typed
// auto_start, and still the defaults come back rather than a mix. A byte order mark and an empty
// file count as unusable too.
TEST_F(SettingsFileTest, UnusableFilesGiveAllDefaultsAndStayUntouched) {
    const std::string cases[] = {"not json",
                                 R"({"lyric_mode":"off","auto_start":"yes"})",
                                 R"({"lyric_mode":"off","weather_lat":null})",
                                 "{\"lyric_mode\":\"o\xFF\"}",
                                 "\xEF\xBB\xBF{}",
                                 ""};
    for (const std::string& text : cases) {
        write_text(store.file_path(), text);
        EXPECT_EQ(load_settings_file(store), SettingsData{}) << text;
        EXPECT_EQ(read_text(store.file_path()), text);
    }
}

TEST_F(SettingsFileTest, UnparseableFileIsKeptAsideOnceBeforeTheFirstSave) {
    write_text(store.file_path(), "{ broken");
    SettingsData record = load_settings_file(store);
    record.lyric_mode = "info";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);

    EXPECT_EQ(read_text(store.bad_file_path()), "{ broken");
    EXPECT_EQ(load_settings_file(store).lyric_mode, "info");

    // By now the file on disk is the good one from the first save, so this save has nothing to put
    // aside and the broken text stays under the first aside name.
    record.lyric_mode = "off";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    EXPECT_EQ(read_text(store.bad_file_path()), "{ broken"); // a later save leaves it alone
    EXPECT_EQ(load_settings_file(store).lyric_mode, "off");
}

// What decides is the text on disk at the moment of the save, not what the load saw: here the load
// reads a good file and the text turns bad only afterwards.
TEST_F(SettingsFileTest, AFileBrokenByHandWhileRunningIsKeptAsideByTheNextSave) {
    const struct {
        const char* what;
        std::string hand_text;
        std::vector<std::string> taken;
        const char* expected;
    } cases[] = {
        {"a stray comma", "{\n  \"lyric_mode\": \"off\",,\n}", {}, "settings.json.bad"},
        {"not UTF-8", "{\"weather_city\": \"Z\xFCrich\"}", {}, "settings.json.bad"},
        {"emptied", "", {}, "settings.json.bad"},
        {"beside the user's own .bad", "{ broken", {"settings.json.bad"}, "settings.json.bad.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store.folder());
        write_text(store.file_path(), R"({"lyric_mode":"off"})");
        SettingsData record = load_settings_file(store); // the program starts on a good file
        record.weather_city = "Oslo";
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
        // Placed after the first save, so the name is already taken when the next save looks for a
        // free one.
        for (const std::string& name : c.taken) {
            write_text(store.folder() / name, "mine: " + name);
        }

        write_text(store.file_path(), c.hand_text); // the user edits it while we run
        record.lyric_mode = "info";
        testing::internal::CaptureStderr();
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
        const std::string log = testing::internal::GetCapturedStderr();

        // The aside copy must match byte for byte, including the invalid UTF-8 of one row and the
        // empty text of another.
        EXPECT_EQ(read_text(store.folder() / c.expected), c.hand_text);
        for (const std::string& name : c.taken) {
            EXPECT_EQ(read_text(store.folder() / name), "mine: " + name);
        }
        EXPECT_NE(log.find((store.folder() / c.expected).string()), std::string::npos) << log;
        EXPECT_EQ(load_settings_file(store), record);
        // The two extra entries are settings.json and the new aside file. In the last row one name
        // was taken, so three entries are expected.
        EXPECT_EQ(folder_entries(store.folder()).size(), c.taken.size() + 2);
    }
}

// A hand edit that still parses is not merged or saved elsewhere: the record in memory wins and
// "by hand" is gone after the save.
TEST_F(SettingsFileTest, AGoodFileEditedByHandWhileRunningIsReplacedWithoutAnAsideCopy) {
    write_text(store.file_path(), "{}");
    SettingsData record = load_settings_file(store);
    write_text(store.file_path(), R"({"weather_city":"by hand"})");
    record.lyric_mode = "info";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    EXPECT_EQ(load_settings_file(store), record);
    EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
}

// The save takes the first free name, counting up from the bare suffix. With .bad and .bad.2 taken
// it picks .bad.1, and with only .bad.1 taken it picks .bad.
TEST_F(SettingsFileTest, AnUnreadableFileIsKeptAsideUnderAFreeNameAndNothingIsReplaced) {
    struct Case {
        const char* what;
        std::vector<std::string> taken; // the names that hold files of their own
        const char* expected;
    };
    const Case cases[] = {
        {"nothing there", {}, "settings.json.bad"},
        {"the user's own .bad", {"settings.json.bad"}, "settings.json.bad.1"},
        {"two earlier ones", {"settings.json.bad", "settings.json.bad.1"}, "settings.json.bad.2"},
        {"a gap is filled", {"settings.json.bad", "settings.json.bad.2"}, "settings.json.bad.1"},
        {"only a later one", {"settings.json.bad.1"}, "settings.json.bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store.folder());
        fs::create_directories(store.folder());
        for (const std::string& name : c.taken) {
            // The text carries the name, so files swapped or overwritten among themselves would be
            // noticed too.
            write_text(store.folder() / name, "mine: " + name);
        }
        write_text(store.file_path(), "{ broken");
        SettingsData record = load_settings_file(store);
        record.lyric_mode = "info";

        testing::internal::CaptureStderr();
        ASSERT_EQ(write_settings_file(record, store), std::nullopt);
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(read_text(store.folder() / c.expected), "{ broken");
        for (const std::string& name : c.taken) {
            EXPECT_EQ(read_text(store.folder() / name), "mine: " + name);
        }
        // The user learns from standard error where the old text went, so the message must carry
        // the full path of the aside file.
        EXPECT_NE(log.find("[Settings] "), std::string::npos) << log;
        EXPECT_NE(log.find((store.folder() / c.expected).string()), std::string::npos) << log;
        EXPECT_EQ(folder_entries(store.folder()).size(), c.taken.size() + 2);
        EXPECT_EQ(load_settings_file(store).lyric_mode, "info");
    }
}

// A check that follows links would call this dangling name free, because its target is missing.
// The link itself has to count as taken, so the text goes to .bad.1 and nothing appears at the
// link's target.
TEST_F(SettingsFileTest, ALinkNamedLikeTheAsideFileIsNeitherFollowedNorReplaced) {
    fs::create_directories(store.folder());
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    fs::create_symlink(elsewhere, store.folder() / "settings.json.bad"); // dangling
    write_text(store.file_path(), "{ broken");

    ASSERT_EQ(write_settings_file(load_settings_file(store), store), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(store.folder() / "settings.json.bad"));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(read_text(store.folder() / "settings.json.bad.1"), "{ broken");
}

// Index 0 gives the bare suffix and from 1 on the number is appended, so the second name tried
// ends in .bad.1 and not .bad.2.
TEST(AsideNames, CountOnFromTheBareSuffix) {
    EXPECT_EQ(aside_name("settings.json", 0), "settings.json.bad");
    EXPECT_EQ(aside_name("settings.json", 1), "settings.json.bad.1");
    EXPECT_EQ(aside_name("capsulon.json", 12), "capsulon.json.bad.12");
}

TEST_F(SettingsFileTest, GoodFileIsNotKeptAside) {
    write_text(store.file_path(), "{}");
    ASSERT_EQ(write_settings_file(load_settings_file(store), store), std::nullopt);
    EXPECT_FALSE(fs::exists(store.bad_file_path()));
}

TEST_F(SettingsFileTest, WrittenRecordLoadsBackEqual) {
    // Filled by position, so the values must follow the order in which SettingsData declares its
    // fields.
    SettingsData record{true,          "Ctrl+Alt+P",
                        "info",        "https://ai.test",
                        "sk-live-123", "m",
                        true,          "#ff0000",
                        "small",       {{"h", "n", "p", "/usr/bin/x", true}},
                        "Zürich",      47.37,
                        8.54,          true};
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    EXPECT_EQ(load_settings_file(store), record);
    const std::string text = read_text(store.file_path());
    // The key came back equal through the load, yet its plain text must not stand anywhere in the
    // file.
    EXPECT_EQ(text.find("sk-live-123"), std::string::npos);
    // The written text ends without a line break.
    EXPECT_NE(text.back(), '\n');
}

// The two are treated differently: the file goes from 0644 to 0600 with the save, while an
// existing folder keeps its 0755, although a folder the store makes itself gets 0700.
TEST_F(SettingsFileTest, FileIsPrivateEvenWhenItWasNotAndTheFolderKeepsTheModeItHas) {
    write_text(store.file_path(), "{}");
    fs::permissions(store.folder(), fs::perms(0755));
    fs::permissions(store.file_path(), fs::perms(0644));
    ASSERT_EQ(write_settings_file(SettingsData{}, store), std::nullopt);
    EXPECT_EQ(mode_of(store.folder()), 0755u);
    EXPECT_EQ(mode_of(store.file_path()), 0600u);
    EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, AReadOnlyFolderStaysReadOnly) {
    EXPECT_EQ(load_settings_file(store), SettingsData{}); // makes the folders
    write_text(store.file_path(), R"({"lyric_mode":"off"})");
    // Without the write bit no file can be made here by an ordinary user. Neither the load nor the
    // save may put the bit back to get its work done.
    fs::permissions(store.folder(), fs::perms(0500));
    EXPECT_EQ(load_settings_file(store).lyric_mode, "off");
    EXPECT_EQ(mode_of(store.folder()), 0500u);
    (void)write_settings_file(SettingsData{}, store); // refused unless we are root
    EXPECT_EQ(mode_of(store.folder()), 0500u);
    EXPECT_EQ(mode_of(store.folder().parent_path()), 0700u); // made by us
    fs::permissions(store.folder(), fs::perms(0700));        // so the test's folder can go
}

// Unblocks a reader stuck opening the pipe, should the code under test open it.
void release_pipe_reader(const fs::path& pipe) {
    // Without O_NONBLOCK this open would itself hang when no reader is waiting; with it the call
    // fails at once and there is nothing to release. When a reader is waiting, the open succeeds
    // and lets it go on, and the close then gives it end of file.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        ::close(writer);
    }
}

// Opening a pipe can block for ever and reading /dev/zero never ends, so a load has to turn such
// files down instead of reading them to the end.
TEST_F(SettingsFileTest, APipeAHugeFileOrADeviceInTheFilesPlaceGivesTheDefaults) {
    fs::create_directories(store.folder());
    const fs::path pipe = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = temp.path() / "huge.json";
    // Valid JSON followed by as many spaces as the cap allows, so the total is over the cap. Since
    // trailing spaces do no harm to JSON, only the size can be the reason for defaults; otherwise
    // "off" would be loaded.
    write_text(huge, R"({"lyric_mode":"off"})" + std::string(max_settings_file_bytes, ' '));
    const std::pair<const char*, fs::path> cases[] = {
        {"a named pipe", pipe}, {"a file past the cap", huge}, {"an endless device", "/dev/zero"}};
    for (const auto& [what, target] : cases) {
        fs::remove(store.file_path());
        fs::create_symlink(target, store.file_path());
        // Runs on another thread so that a load that hangs becomes a test failure after 20 seconds
        // instead of stalling the whole run.
        auto loaded = std::async(std::launch::async, [this] { return load_settings_file(store); });
        if (loaded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // The stuck load has to be freed before get() below, which would otherwise wait for it
            // without a limit.
            release_pipe_reader(pipe);
            ADD_FAILURE() << "the load of " << what << " did not return";
        }
        EXPECT_EQ(loaded.get(), SettingsData{}) << what;
    }
    // The cases above reach the file through a link; this one puts the pipe directly at the
    // settings path.
    fs::remove(store.file_path());
    ASSERT_EQ(::mkfifo(store.file_path().c_str(), 0600), 0);
    auto loaded = std::async(std::launch::async, [this] { return load_settings_file(store); });
    if (loaded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        release_pipe_reader(store.file_path());
        ADD_FAILURE() << "the load of a pipe in the file's own place did not return";
    }
    EXPECT_EQ(loaded.get(), SettingsData{});
}

// A rename over a pipe would succeed and destroy it, so the save has to look at the kind of file
// first and refuse.
TEST_F(SettingsFileTest, ASaveReplacesOnlyARegularFileAndLeavesAnythingElseAsItIs) {
    fs::create_directories(store.folder());
    const fs::path pipe = temp.path() / "elsewhere" / "pipe";
    const fs::path folder = temp.path() / "elsewhere" / "folder";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    SettingsData record;
    record.lyric_mode = "off";
    // The flag says whether settings.json is a link to the target. In the last row it is false,
    // and a new pipe is made at the settings path itself.
    const std::pair<fs::path, bool> cases[] = {{pipe, true}, {folder, true}, {pipe, false}};
    for (const auto& [target, through_link] : cases) {
        fs::remove(store.file_path());
        if (through_link) {
            fs::create_symlink(target, store.file_path());
        } else {
            ASSERT_EQ(::mkfifo(store.file_path().c_str(), 0600), 0);
        }
        // The error names the file the link leads to, not the link.
        const fs::path placed = through_link ? target : store.file_path();
        // symlink_status does not follow links, so a target that had been replaced by one would be
        // seen as a link.
        const auto kind_before = fs::symlink_status(placed).type();
        (void)load_settings_file(store);
        EXPECT_EQ(write_settings_file(record, store), not_replaced_text(placed)) << placed;
        EXPECT_EQ(fs::symlink_status(placed).type(), kind_before) << placed;
        EXPECT_EQ(fs::is_symlink(store.file_path()), through_link);
        EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
        // The folder of the target must be as clean as the store's own, since a save through a
        // link works beside the target.
        EXPECT_EQ(folder_entries(temp.path() / "elsewhere"),
                  (std::vector<std::string>{"folder", "pipe"}));
    }
}

TEST_F(SettingsFileTest, ADeviceNodeLinkedAsTheFileIsNeverReplaced) {
    // A private copy of /dev/null: the same device, in a folder of the test's own.
    const fs::path device = temp.path() / "null";
    // Making a character device usually needs root, so an ordinary run skips the test instead of
    // failing.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "making a device node needs privileges";
    }
    fs::create_directories(store.folder());
    fs::create_symlink(device, store.file_path());
    EXPECT_EQ(load_settings_file(store), SettingsData{});
    // Loading gives defaults as for a missing file, but the save must still tell the two apart and
    // refuse.
    EXPECT_EQ(write_settings_file(SettingsData{}, store), not_replaced_text(device));
    EXPECT_EQ(fs::symlink_status(device).type(), fs::file_type::character);
    EXPECT_EQ(folder_entries(temp.path()), (std::vector<std::string>{"config", "null"}));
}

// Caps the size of files this process may write, so the next write fails part way.
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write fails with EFBIG instead, which the code under test can report.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = saved_;
        // Only the soft limit goes down. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    // The limit is lifted before the signal handling is put back, so no write meets the cap with
    // the deadly default in force.
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    SettingsData old_record;
    old_record.weather_city = "old";
    ASSERT_EQ(write_settings_file(old_record, store), std::nullopt);
    const std::string old_text = read_text(store.file_path());

    SettingsData new_record;
    // 4096 characters against a cap of 64 bytes, so the write is sure to fail after the new file
    // has been started.
    new_record.weather_city = std::string(4096, 'n');
    std::optional<std::string> error;
    {
        // The cap holds for the whole process, so its scope covers just the save and ends before
        // the checks run.
        FileSizeCap cap(64);
        error = write_settings_file(new_record, store);
    }
    EXPECT_EQ(error, std::string(std::strerror(EFBIG)));
    // The old text is intact because the new text goes to a temporary file first, and that file is
    // removed again on failure.
    EXPECT_EQ(read_text(store.file_path()), old_text);
    EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
}

// The load keeps quiet about the obstacle and gives defaults, while the save reports it as
// ENOTDIR. Neither removes the file to make room for the folder.
TEST_F(SettingsFileTest, FileInPlaceOfTheFolderGivesDefaultsAndTheSystemsErrorText) {
    fs::create_directories(store.folder().parent_path());
    write_text(store.folder(), "I am a file");
    EXPECT_EQ(load_settings_file(store), SettingsData{});
    EXPECT_EQ(write_settings_file(SettingsData{}, store), std::string(std::strerror(ENOTDIR)));
    EXPECT_EQ(read_text(store.folder()), "I am a file");
}

TEST_F(SettingsFileTest, ALinkedFileIsReplacedThroughTheLinkWhichStays) {
    // settings.json -> ../dotfiles/current.json -> capsulon.json, both links relative.
    const fs::path dotfiles = temp.path() / "config" / "dotfiles";
    const fs::path target = dotfiles / "capsulon.json";
    write_text(target, R"({"lyric_mode":"off"})");
    fs::create_symlink("capsulon.json", dotfiles / "current.json");
    fs::create_directories(store.folder());
    // A relative link counts from the folder that holds it: from config/capsulon, ../dotfiles
    // leads to config/dotfiles.
    fs::create_symlink("../dotfiles/current.json", store.file_path());

    SettingsData record = load_settings_file(store);
    EXPECT_EQ(record.lyric_mode, "off");
    record.weather_city = "Oslo";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);

    // Both links must survive, as a rename onto settings.json itself would turn the link into a
    // plain file and cut it off from the dotfiles.
    EXPECT_TRUE(fs::is_symlink(store.file_path()));
    EXPECT_TRUE(fs::is_symlink(dotfiles / "current.json"));
    EXPECT_EQ(fs::read_symlink(store.file_path()), "../dotfiles/current.json");
    // The private mode is given to the file at the end of the chain, the one that holds the
    // settings.
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(load_settings_file(store), record);
    EXPECT_EQ(folder_entries(dotfiles),
              (std::vector<std::string>{"capsulon.json", "current.json"}));
    EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, AnUnreadableLinkedFileIsKeptAsideBesideItsTarget) {
    const fs::path target = temp.path() / "dotfiles" / "capsulon.json";
    write_text(target, "{ broken");
    fs::create_directories(store.folder());
    fs::create_symlink(target, store.file_path());

    ASSERT_EQ(write_settings_file(load_settings_file(store), store), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(store.file_path()));
    // The aside name is built from the target's folder and name, so it is capsulon.json.bad in
    // dotfiles and not settings.json.bad in the store's folder.
    EXPECT_EQ(store.bad_file_path(), temp.path() / "dotfiles" / "capsulon.json.bad");
    EXPECT_EQ(read_text(store.bad_file_path()), "{ broken");
    EXPECT_EQ(load_settings_file(store), SettingsData{});
}

// The form is a dot, the file's name, the marker and exactly sixteen lowercase hex digits. Fifteen
// or seventeen digits, capitals, a missing dot or another file's name do not match. Cleanup
// deletes by this form, so a looser match would cost users their own copies.
TEST(TemporaryFileNames, OnlyTheProgramsOwnMarkedForm) {
    const std::pair<const char*, bool> cases[] = {
        {".settings.json.capsulon-tmp-0123456789abcdef", true},
        {".settings.json.capsulon-tmp-ffffffffffffffff", true},
        {".settings.json.capsulon-tmp-0123456789ABCDEF", false},
        {".settings.json.capsulon-tmp-0123456789abcde", false},
        {".settings.json.capsulon-tmp-0123456789abcdef0", false},
        {"settings.json.capsulon-tmp-0123456789abcdef", false},
        {".other.json.capsulon-tmp-0123456789abcdef", false},
        // Names a person gives a copy of the file.
        {"settings.json.backup", false},
        {"settings.json.2024Q1", false},
        {"settings.json.old001", false},
        {"settings.json.Ab3xZ9", false},
        {"settings.json.bad", false},
        {"settings.json", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_temporary_file_name(name, "settings.json"), expected) << name;
    }
}

// What saves killed midway left behind, beside files that only look similar.
class LeftoverFiles : public SettingsFileTest {
  protected:
    // The target of a link that bears a temporary name. It shows whether cleanup deletes through
    // links.
    fs::path outside = temp.path() / "outside.txt";
    static constexpr const char* leftover_a = ".settings.json.capsulon-tmp-0123456789abcdef";
    static constexpr const char* leftover_b = ".settings.json.capsulon-tmp-fedcba9876543210";
    // The names that must outlive a cleanup. The last two have the right form but are a link and a
    // folder, so the name alone is not enough to remove them.
    std::vector<std::string> not_ours{"notes.txt",
                                      "settings.json.bad",
                                      "settings.json.backup",
                                      "settings.json.2024Q1",
                                      "settings.json.old001",
                                      "settings.json.Ab3xZ9",
                                      ".settings.json.capsulon-tmp-1111111111111111",
                                      ".settings.json.capsulon-tmp-2222222222222222"};

    void SetUp() override {
        fs::create_directories(store.folder());
        write_text(store.file_path(), R"({"lyric_mode":"info"})");
        for (const char* leftover : {leftover_a, leftover_b}) {
            // Cut off in the middle of a key, as a write that was stopped would leave it.
            write_text(store.folder() / leftover, "{\"lyric_mo");
        }
        for (const char* name :
             {"notes.txt", "settings.json.bad", "settings.json.backup", "settings.json.2024Q1",
              "settings.json.old001", "settings.json.Ab3xZ9"}) {
            write_text(store.folder() / name, "keep");
        }
        write_text(outside, "not ours to remove");
        // Our form, but a link and a folder: not files a save of ours made.
        fs::create_symlink(outside,
                           store.folder() / ".settings.json.capsulon-tmp-1111111111111111");
        fs::create_directory(store.folder() / ".settings.json.capsulon-tmp-2222222222222222");
    }

    // Everything but the two leftovers, with settings.json added. Sorted because the expected list
    // is compared in order.
    std::vector<std::string> expected_after_cleanup() const {
        std::vector<std::string> names = not_ours;
        names.push_back("settings.json");
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A load alone does the cleanup, without a save, and still reads the good settings.json beside the
// leftovers.
TEST_F(LeftoverFiles, AreRemovedAtStart) {
    EXPECT_EQ(load_settings_file(store).lyric_mode, "info");
    EXPECT_EQ(folder_entries(store.folder()), expected_after_cleanup());
    EXPECT_EQ(read_text(outside), "not ours to remove");
}

TEST_F(LeftoverFiles, AreRemovedByTheNextSave) {
    ASSERT_EQ(write_settings_file(SettingsData{}, store), std::nullopt);
    EXPECT_EQ(folder_entries(store.folder()), expected_after_cleanup());
    EXPECT_EQ(read_text(outside), "not ours to remove");
}

TEST_F(LeftoverFiles, AreKeptWhileAnotherSaveIsWritingAndRemovedAfterIt) {
    // Another process's save holds the folder while its temporary file exists.
    const int other_save = ::open(store.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other_save, 0);
    // A flock belongs to the opened descriptor, so this separate open conflicts with the store's
    // own even within one process. The shared lock lets another save go through but holds off the
    // removal, since a temporary file may belong to a save that is still running.
    ASSERT_EQ(::flock(other_save, LOCK_SH), 0);

    SettingsData record;
    record.lyric_mode = "off";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    EXPECT_EQ(load_settings_file(store).lyric_mode, "off");
    EXPECT_TRUE(fs::exists(store.folder() / leftover_a));
    EXPECT_TRUE(fs::exists(store.folder() / leftover_b));

    ::close(other_save);
    // Closing the descriptor dropped the lock, so the same save now removes both leftovers.
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    EXPECT_EQ(folder_entries(store.folder()), expected_after_cleanup());
}

TEST_F(SettingsFileTest, AiKeyIsStoredProtectedAndComesBack) {
    SettingsData record;
    record.ai_api_key = "sk-round-trip";
    ASSERT_EQ(write_settings_file(record, store), std::nullopt);
    const std::string stored = stored_ai_key();
    EXPECT_TRUE(is_protected_ai_key(stored)) << stored;
    EXPECT_EQ(load_settings_file(store).ai_api_key, "sk-round-trip");
}

// A key typed in by hand is accepted as it is, and the load alone does not rewrite the file. The
// next save replaces it with the protected form.
TEST_F(SettingsFileTest, PlainKeyIsUsedAndProtectedByTheNextSave) {
    write_text(store.file_path(), R"({"ai_api_key":"sk-hand-edited"})");
    const SettingsData loaded = load_settings_file(store);
    EXPECT_EQ(loaded.ai_api_key, "sk-hand-edited");
    ASSERT_EQ(write_settings_file(loaded, store), std::nullopt);
    const std::string stored = stored_ai_key();
    EXPECT_TRUE(is_protected_ai_key(stored)) << stored;
    ASSERT_TRUE(secrets.key());
    // Opened with the key that the secret store now holds, which shows that the text was sealed
    // with that key.
    EXPECT_EQ(open_ai_key(*secrets.key(), stored), "sk-hand-edited");
}

TEST_F(SettingsFileTest, UnreadableKeyIsNotUsedAndSurvivesSavesUntilReplaced) {
    // Sealed with key 1 while the store holds key 2, so the text has the protected form but cannot
    // be opened here.
    const std::string foreign = seal_ai_key(test_secret_key(1), "sk-other-user");
    secrets.set_key(test_secret_key(2));
    write_text(store.file_path(), R"({"ai_model":"m","ai_api_key":")" + foreign + R"("})");

    SettingsData loaded = load_settings_file(store);
    EXPECT_EQ(loaded.ai_api_key, ""); // never sent to the service as a key
    EXPECT_EQ(loaded.ai_model, "m");

    // An empty key in the record normally means no key, but after an unreadable one it must not
    // erase what is stored. Saving another setting, even twice, writes the foreign text back
    // unchanged.
    loaded.lyric_mode = "off";
    ASSERT_EQ(write_settings_file(loaded, store), std::nullopt);
    EXPECT_EQ(stored_ai_key(), foreign);
    ASSERT_EQ(write_settings_file(loaded, store), std::nullopt);
    EXPECT_EQ(stored_ai_key(), foreign);

    loaded.ai_api_key = "sk-new";
    ASSERT_EQ(write_settings_file(loaded, store), std::nullopt);
    EXPECT_EQ(open_ai_key(test_secret_key(2), stored_ai_key()), "sk-new");
    // Once a new key has been saved, an empty one means removal again: the stored value becomes
    // empty and not the foreign text.
    loaded.ai_api_key = "";
    ASSERT_EQ(write_settings_file(loaded, store), std::nullopt);
    EXPECT_EQ(stored_ai_key(), ""); // the old value does not come back
}

// The first save succeeds and gives a known text to compare with. With the secret store failing, a
// save with a key is refused as a whole and passes on the store's own message, rather than writing
// the key in the clear or dropping it silently.
TEST_F(SettingsFileTest, KeyIsNeverWrittenPlainWhenTheKeyStoreFails) {
    ASSERT_EQ(write_settings_file(SettingsData{}, store), std::nullopt);
    const std::string before = read_text(store.file_path());
    secrets.fail_with("The name org.freedesktop.secrets was not provided");
    SettingsData record;
    record.ai_api_key = "sk-must-not-leak";
    EXPECT_EQ(write_settings_file(record, store),
              std::string("The name org.freedesktop.secrets was not provided"));
    EXPECT_EQ(read_text(store.file_path()), before);
}

// The save collects its values from the state at the time of the call, so changes made through the
// state's members after the load must all reach the file.
TEST_F(SettingsFileTest, SaveWritesTheStatesCurrentValues) {
    AppState state = make_app_state(load_settings_file(store), 1920.0);
    state.lyric_mode->set("off");
    state.auto_start->store(true);
    state.link_handlers->set({});
    state.ai_api_key->set("sk-state");
    ASSERT_EQ(save_state_settings(state, store), std::nullopt);
    const SettingsData loaded = load_settings_file(store);
    EXPECT_EQ(loaded, settings_from_state(state));
    EXPECT_EQ(loaded.lyric_mode, "off");
    EXPECT_TRUE(loaded.link_handlers.empty());
}

// A key store that holds the save that asks it, until the test lets it go.
class HeldSecretStore final : public SecretStore {
  public:
    // Reports that the save has arrived, then waits. Waiting gives up the mutex, which lets
    // wait_asked and release get in. Once released_ is set it stays set, so later calls pass
    // straight through.
    SecretKeyResult get_or_create_key() override {
        std::unique_lock lock(mutex_);
        asked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return inner_.get_or_create_key();
    }
    // Bounded, so a save that does not ask for a key makes this return false instead of hanging
    // the test. If the save asked before this call, the flag is already set and it returns at
    // once.
    bool wait_asked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return asked_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    FakeSecretStore inner_;
    // Guards both flags. One condition variable serves both directions, the save waiting for
    // release and the test waiting for the question, which is why each change notifies all.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
};

// Holds a save in the middle, then closes the store twice: once with a bound that runs out and
// once with one long enough to see the save finish.
TEST(SettingsStoreExit, WaitsForTheSaveInFlightToFinish) {
    TempFolder temp;
    HeldSecretStore secrets;
    const SettingsStore store{temp.path() / "config", secrets};
    SettingsData record;
    record.lyric_mode = "off";
    record.ai_api_key = "sk-1"; // the save asks the key store, which holds it
    std::thread save([&] { EXPECT_EQ(write_settings_file(record, store), std::nullopt); });
    // From here on the save is known to be under way, so the closing calls below cannot come
    // before it.
    ASSERT_TRUE(secrets.wait_asked());

    // The bound passes while the save is held: the exit is told so.
    EXPECT_FALSE(store.close_for_exit(std::chrono::milliseconds(50)).owns_lock());
    // Closes from another thread, because this one has to release the save. The file is read while
    // the returned lock is still held, so the text is what stood there once the wait was over.
    auto closed = std::async(std::launch::async, [&] {
        auto lock = store.close_for_exit(std::chrono::seconds(60));
        // What the process would find on disk as it ends.
        const std::string text = read_text(store.file_path());
        return std::pair(lock.owns_lock(), text);
    });
    // It does not matter whether the other thread is already waiting: it gets the lock after the
    // save in both cases.
    secrets.release();
    const auto [owned, text] = closed.get();
    save.join();
    EXPECT_TRUE(owned);
    // The new value must be on disk in full by the time the lock is handed over, not merely on its
    // way there.
    const SettingsRead on_disk = read_settings_data(text);
    ASSERT_TRUE(on_disk.data) << on_disk.error;
    EXPECT_EQ(on_disk.data->lyric_mode, "off");
    EXPECT_EQ(folder_entries(store.folder()), std::vector<std::string>{"settings.json"});
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to .config under HOME. A relative path
// would otherwise make the place of the settings depend on the folder the program was started
// from.
TEST(SettingsBaseFolder, ConfigHomeOnlyWhenAbsolute) {
    // Fixed so that the fallback does not depend on who runs the test.
    ScopedEnvironmentVariable home("HOME", "/home/tester");
    struct Case {
        const char* config_home;
        fs::path expected;
    };
    const Case cases[] = {{"/xdg/config", "/xdg/config"},
                          {nullptr, "/home/tester/.config"},
                          {"", "/home/tester/.config"},
                          {"relative/config", "/home/tester/.config"}};
    for (const Case& c : cases) {
        ScopedEnvironmentVariable config_home("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(default_settings_base_folder(), c.expected)
            << (c.config_home ? c.config_home : "(unset)");
    }
}

} // namespace
} // namespace capsulon
