// The plug-in market repair on real files and real ZIP archives in a
// temporary BetterNCM folder.
#include "app/command_table.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "integration/file_modes_enforced.h"
#include "media/market_source.h"
#include "media/plugin_archive.h"
#include "media/plugin_repair.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

const std::string mirror(market_mirror_base);
const std::string official(market_repository_base);
// The address appears twice, so a swap that stopped after the first match would not give
// new_script.
const std::string old_script =
    "const base = \"" + mirror + "\";\nfetch(\"" + mirror + "a.json\");\n";
const std::string new_script =
    "const base = \"" + official + "\";\nfetch(\"" + official + "a.json\");\n";

// Whether this process may open the file so, modes and all.
bool opens(const fs::path& path, int flags) {
    // Really opening the file asks the kernel for its verdict; reading the mode bits would miss a
    // user, such as root, whom they do not bind.
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return descriptor >= 0;
}

struct Entry {
    std::string name; // a trailing "/" or "\" makes a directory entry
    std::string content;
};

// One entry as read_archive finds it, with the header fields that the repair sets itself when it
// rebuilds an archive.
struct StoredEntry {
    std::string name;
    std::string content;
    zip_uint16_t method = 0;
    zip_uint32_t unix_mode = 0;
    zip_uint16_t dos_date = 0;
    zip_uint16_t dos_time = 0;
};

// Builds an input archive for the repair. Files are stored uncompressed, so their bytes appear
// unchanged in the archive; the damaged-entry test searches for them there. Entry names must not
// be empty, because the last character decides between directory and file.
void write_archive(const fs::path& path, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    for (const auto& entry : entries) {
        const char last = entry.name.back();
        if (last == '/' || last == '\\') {
            zip_dir_add(archive, entry.name.c_str(), 0);
            continue;
        }
        // libzip does not copy this buffer, and the 0 tells it not to free it either. It reads the
        // bytes only in zip_close, so the entries must stay alive until then.
        zip_source_t* data =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive file is written here, so this is where a full disk or an unwritable path shows
    // up.
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
}

// Reads every entry back with its content and raw header fields, in archive order, so tests can
// compare by index as well as by name.
std::vector<StoredEntry> read_archive(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        throw std::runtime_error("not a readable archive: " + path.string());
    }
    std::vector<StoredEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        StoredEntry stored;
        stored.name = stat.name;
        stored.method = stat.comp_method;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        // The upper 16 bits of the external attributes hold the Unix file type and mode; the lower
        // ones hold DOS flags.
        stored.unix_mode = attributes >> 16;
        // The DOS date and time as stored, through the modification time libzip reports.
        const std::tm* local = std::localtime(&stat.mtime);
        // A DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below.
        // tm_year counts from 1900 and tm_mon from 0, hence the - 80 and + 1: 1 January 1980 gives
        // 0, 32 and 1, together 33.
        stored.dos_date = static_cast<zip_uint16_t>(((local->tm_year - 80) << 9) |
                                                    ((local->tm_mon + 1) << 5) | local->tm_mday);
        // DOS time has five bits for seconds and so counts them in steps of two.
        stored.dos_time = static_cast<zip_uint16_t>((local->tm_hour << 11) | (local->tm_min << 5) |
                                                    (local->tm_sec / 2));
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        std::string content(stat.size, '\0');
        if (stat.size > 0) {
            zip_fread(file, content.data(), stat.size);
        }
        zip_fclose(file);
        stored.content = content;
        entries.push_back(stored);
    }
    // Closes the archive without writing anything back, as it was only read.
    zip_discard(archive);
    return entries;
}

std::vector<std::string> names_of(const std::vector<StoredEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

// Lays out the BetterNCM paths below a temporary home folder. GoogleTest builds a new fixture
// object for each test, so the paths are worked out afresh every time. Tests call repair() where
// they expect success, rejection() where they expect an error text, and guarded_outcome() where a
// wrong repair might never return.
class PluginRepair : public ::testing::Test {
  protected:
    // Members are initialised in the order of declaration, and each path below is built from an
    // earlier one, so home must stay first and root second.
    TempFolder home;
    fs::path root = home.path() / "ncm";
    fs::path runtime = root / "plugins_runtime" / "PluginMarket" / "main.js";
    fs::path plugins = root / "plugins";
    fs::path archive = plugins / "PluginMarket.plugin";
    fs::path temporary = plugins / "PluginMarket.plugin.tmp";
    fs::path backup = plugins / "PluginMarket.plugin.bak";

    // Only the plugins folder is made here; the runtime script and the archive are absent until a
    // test puts them there.
    void SetUp() override { fs::create_directories(plugins); }

    // A rejection is recorded as a failure without ending the test, and the default result lets
    // the caller's own checks run on.
    PluginRepairResult repair() {
        auto outcome = install_betterncm_support(root.string(), home.path());
        if (auto* error = std::get_if<std::string>(&outcome)) {
            ADD_FAILURE() << "rejected: " << *error;
            return {};
        }
        return std::get<PluginRepairResult>(outcome);
    }

    // The repair in a child process with a time and memory limit, so that one
    // that blocks on a pipe or reads a device without end fails the test instead
    // of hanging the suite or exhausting the machine. "accepted" or the rejection.
    std::string guarded_outcome() {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const pid_t child = ::fork();
        // In the child, the alarm's signal kills the process after 120 seconds, even while it is
        // blocked in a system call.
        if (child == 0) {
            ::close(pipe_ends[0]);
            ::alarm(120);
            rlimit memory{};
            if (::getrlimit(RLIMIT_AS, &memory) == 0) {
                // RLIMIT_AS counts address space that is already mapped, including what fork
                // carried over, so the limit is the present size plus 512 MiB. A fixed limit could
                // lie below the present size and make every allocation fail.
                memory.rlim_cur = current_address_space() + 512u * 1024u * 1024u;
                ::setrlimit(RLIMIT_AS, &memory);
            }
            const auto outcome = install_betterncm_support(root.string(), home.path());
            const std::string text = std::holds_alternative<std::string>(outcome)
                                         ? std::get<std::string>(outcome)
                                         : std::string("accepted");
            // _exit skips destructors and exit handlers. A normal return would carry the child on
            // through the rest of the test run and destroy its copy of the fixture. Exit code 3
            // marks a short or failed write.
            const ssize_t written = ::write(pipe_ends[1], text.data(), text.size());
            ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
        }
        ::close(pipe_ends[1]);
        std::string text;
        char chunk[4096];
        ssize_t got = 0;
        // read returns 0 once no write end is open. The parent has closed its own copy, so the
        // loop ends when the child exits or is killed; with that copy still open it would wait for
        // ever.
        while ((got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by the alarm fails WIFEXITED, and one that could not send its whole text
        // fails the exit status check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the repair did not finish (blocked, or ran out of memory)";
        return text;
    }

    // The first number in statm is the total size in pages; times the page size it gives bytes, so
    // 1000 pages of 4096 bytes make 4096000. If the file cannot be read, pages stays 0.
    static rlim_t current_address_space() {
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    }

    // The reverse of repair(): an accepted run is the failure here, and the empty text then
    // matches none of the expected messages.
    std::string rejection() {
        auto outcome = install_betterncm_support(root.string(), home.path());
        if (std::holds_alternative<PluginRepairResult>(outcome)) {
            ADD_FAILURE() << "accepted";
            return "";
        }
        return std::get<std::string>(outcome);
    }
};

TEST(MarketSource, SwapsEveryMirrorAddressAndSaysWhetherItDid) {
    // Pins the lengths of both addresses, so a slip in either constant shows here, although the
    // scripts above are built from those same constants.
    EXPECT_EQ(mirror.size(), 64u);
    EXPECT_EQ(official.size(), 76u);
    const auto swapped = swap_market_source_url(old_script);
    EXPECT_TRUE(swapped.changed);
    EXPECT_EQ(swapped.text, new_script);
    const auto untouched = swap_market_source_url(new_script);
    EXPECT_FALSE(untouched.changed);
    EXPECT_EQ(untouched.text, new_script);
    // A near miss is not the mirror.
    const std::string near = mirror.substr(0, mirror.size() - 1);
    EXPECT_FALSE(swap_market_source_url(near).changed);
}

TEST(MarketSource, LossyDecodingReplacesEachBadByte) {
    // The literals are split because a hex escape takes in every hex digit after it, so "\xFFb"
    // would read the b as part of the number. \xFF is never valid in UTF-8, and \xC3 starts a
    // sequence that the text's end cuts off; each becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("中文"), "中文");
}

TEST(BetterNcmRoot, TrimsSpaceThenQuotesAndFallsBackToTheWineFolder) {
    const fs::path home = "/home/u";
    const fs::path fallback = "/home/u/.wine/drive_c/betterncm";
    struct Case {
        std::optional<std::string> given;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, fallback},    {"", fallback},
        {"   ", fallback},           {"\"\"", fallback},
        {" \u3000\"\"\t", fallback}, {"  \"/opt/my ncm\"  ", "/opt/my ncm"},
        {"\"\" /x \"\"", " /x "}, // space inside the quotes stays
        {"/data/ncm", "/data/ncm"},  {"~", "/home/u"},
        {"~/ncm", "/home/u/ncm"},    {"~user/ncm", "~user/ncm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(betterncm_root(c.given, home), c.expected) << c.given.value_or("(none)");
    }
}

TEST_F(PluginRepair, MissingRootIsRejectedWithTheRoot) {
    const fs::path missing = home.path() / "nowhere";
    const auto outcome = install_betterncm_support(missing.string(), home.path());
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    EXPECT_EQ(std::get<std::string>(outcome), "BetterNCM 目录不存在: " + missing.string());
    // Without a folder of its own the default under the home folder is tried.
    const auto fallback = install_betterncm_support(std::nullopt, home.path());
    // std::get throws if the repair was accepted, which GoogleTest reports as a failure of this
    // test.
    EXPECT_EQ(std::get<std::string>(fallback),
              "BetterNCM 目录不存在: " + (home.path() / ".wine/drive_c/betterncm").string());
}

TEST_F(PluginRepair, RootWithoutEitherFileChangesNothing) {
    const auto result = repair();
    EXPECT_EQ(result.root, root.string());
    EXPECT_FALSE(result.runtime_patched);
    EXPECT_FALSE(result.archive_patched);
    // The folder is still empty, so no temporary file or backup was left behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(plugins), fs::directory_iterator()), 0);
    // A file as the root passes the existence test and finds nothing below it.
    write_text(home.path() / "file-root", "x");
    const auto on_file =
        install_betterncm_support((home.path() / "file-root").string(), home.path());
    ASSERT_TRUE(std::holds_alternative<PluginRepairResult>(on_file));
}

TEST_F(PluginRepair, RuntimeScriptIsRewrittenOnlyWhenItHoldsTheMirror) {
    write_text(runtime, old_script);
    auto result = repair();
    EXPECT_TRUE(result.runtime_patched);
    EXPECT_EQ(read_text(runtime), new_script);

    const auto written = fs::last_write_time(runtime);
    // The pause puts a second write at a visibly later time; without it, a needless rewrite could
    // land on the same timestamp and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result = repair();
    EXPECT_FALSE(result.runtime_patched);
    EXPECT_EQ(fs::last_write_time(runtime), written);
}

TEST_F(PluginRepair, RuntimeScriptThatIsNotUtf8IsAReadFailureAndStopsTheRepair) {
    // The script holds the mirror, so it would be patched if it were valid text; the single \xFF
    // is what stops it. The same kind of fault inside the archive is tolerated instead.
    write_text(runtime, mirror + "\xFF");
    write_archive(archive, {{"main.js", old_script}});
    const std::string before = read_text(archive);
    const std::string text = rejection();
    // rfind with position 0 asks whether the text starts with the prefix; the reason after it is
    // left open.
    EXPECT_EQ(text.rfind("读取运行时 PluginMarket 失败 " + runtime.string() + ": ", 0), 0u) << text;
    // The archive also needs patching, so its unchanged bytes show that the failed runtime script
    // ended the repair before the archive's turn.
    EXPECT_EQ(read_text(archive), before);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(PluginRepair, RuntimeScriptThatIsAFolderIsAReadFailure) {
    fs::create_directories(runtime);
    EXPECT_EQ(rejection(), "读取运行时 PluginMarket 失败 " + runtime.string() + ": Is a directory");
}

TEST_F(PluginRepair, UnwritableRuntimeScriptIsAWriteFailure) {
    write_text(runtime, old_script);
    // The owner may still read, so the repair gets past reading and finding the mirror and fails
    // only when it writes.
    fs::permissions(runtime, fs::perms::owner_read);
    // A named object lives to the end of the test, through both the probe and the repair below.
    const FileModesEnforced modes;
    // For a user whom file modes do not bind, the repair would succeed and the expected error
    // could not occur.
    if (opens(runtime, O_WRONLY)) {
        GTEST_SKIP() << "file modes do not bind this user here: a read-only file opens for writing";
    }
    const std::string text = rejection();
    EXPECT_EQ(text, "写入运行时 PluginMarket 失败 " + runtime.string() + ": Permission denied");
}

TEST_F(PluginRepair, ArchiveIsRebuiltWithTopLevelMainScriptPatchedInAnyCase) {
    // Each entry stands for one rule: a script name in capitals, a directory, a script below the
    // top level, a backslash in a name, and a file without content.
    write_archive(archive, {{"MAIN.JS", old_script},
                            {"assets/", ""},
                            {"sub/main.js", old_script},
                            {"a\\b.txt", "payload"},
                            {"empty.txt", ""}});
    const std::string original = read_text(archive);

    const auto result = repair();
    EXPECT_TRUE(result.archive_patched);
    EXPECT_FALSE(result.runtime_patched);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(read_text(backup), original);

    const auto entries = read_archive(archive);
    // The order is kept, and the backslash in "a\b.txt" has become a slash.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"MAIN.JS", "assets/", "sub/main.js",
                                                           "a/b.txt", "empty.txt"}));
    EXPECT_EQ(entries[0].content, new_script);
    EXPECT_EQ(entries[2].content, old_script); // only the top level counts
    EXPECT_EQ(entries[3].content, "payload");
    for (const auto& entry : entries) {
        const bool directory = entry.name.back() == '/';
        // The input was written uncompressed, so deflate here shows that the repair packs files
        // anew, the empty one included.
        EXPECT_EQ(entry.method, directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << entry.name;
        // The leading octal digits give the file type, 040000 for a directory and 0100000 for a
        // regular file; 755 and 644 are the permissions.
        EXPECT_EQ(entry.unix_mode, directory ? 040755u : 0100644u) << entry.name;
        // Every entry carries 1 January 1980, the earliest date the format can hold, and midnight
        // as its time, whatever the clock says during the repair.
        EXPECT_EQ(entry.dos_date, (0 << 9) | (1 << 5) | 1) << entry.name;
        EXPECT_EQ(entry.dos_time, 0) << entry.name;
    }
}

TEST_F(PluginRepair, ArchiveWithoutTheMirrorIsLeftAloneAndTheTemporaryGoes) {
    // The nested script does hold the mirror, but only a main.js at the top level calls for a
    // rebuild.
    write_archive(archive, {{"main.js", new_script}, {"dist/main.js", old_script}});
    const std::string original = read_text(archive);
    const auto written = fs::last_write_time(archive);
    const auto result = repair();
    EXPECT_FALSE(result.archive_patched);
    EXPECT_EQ(read_text(archive), original);
    EXPECT_EQ(fs::last_write_time(archive), written);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(PluginRepair, SecondRepairFindsNothingAndKeepsTheFirstBackup) {
    write_text(runtime, old_script);
    write_archive(archive, {{"main.js", old_script}});
    const std::string original = read_text(archive);
    auto result = repair();
    EXPECT_TRUE(result.runtime_patched);
    EXPECT_TRUE(result.archive_patched);

    result = repair();
    EXPECT_FALSE(result.runtime_patched);
    EXPECT_FALSE(result.archive_patched);
    // The second run must not copy the patched archive over the backup, or the original would be
    // lost.
    EXPECT_EQ(read_text(backup), original);

    // A later archive that needs the repair again does not replace the first backup.
    write_archive(archive, {{"main.js", old_script + "// v2\n"}});
    result = repair();
    EXPECT_TRUE(result.archive_patched);
    EXPECT_EQ(read_text(backup), original);
    // The added "// v2" line shows that the later archive itself was patched, not one restored
    // from the backup.
    EXPECT_EQ(read_archive(archive)[0].content, new_script + "// v2\n");
}

TEST_F(PluginRepair, InvalidUtf8InsidePackedScriptBecomesReplacementCharacters) {
    // A packed script is decoded with replacement characters instead of being refused, so the
    // mirror is still found and swapped, and the "!" after the bad byte survives.
    write_archive(archive, {{"main.js", mirror + "\xFE!"}});
    EXPECT_TRUE(repair().archive_patched);
    EXPECT_EQ(read_archive(archive)[0].content, official + "\xEF\xBF\xBD!");
}

TEST_F(PluginRepair, CorruptArchiveIsAParseFailureAfterTheRuntimeScriptWasPatched) {
    write_text(runtime, old_script);
    // The text begins with the signature of a ZIP entry but has no central directory, so it cannot
    // be opened as an archive.
    write_text(archive, "PK\x03\x04 this is not really a zip archive");
    const std::string text = rejection();
    EXPECT_EQ(text.rfind("解析 PluginMarket.plugin 失败: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("解析 PluginMarket.plugin 失败: ").size());
    // The runtime script is handled first, and its patch is not undone when the archive then
    // fails.
    EXPECT_EQ(read_text(runtime), new_script);
    EXPECT_EQ(read_text(archive), "PK\x03\x04 this is not really a zip archive");
}

TEST_F(PluginRepair, DamagedEntryContentIsAReadFailureAndTheArchiveStays) {
    const std::string payload(4096, 'x');
    write_archive(archive, {{"main.js", old_script}, {"data.bin", payload}});
    // Flip a byte of the stored (uncompressed) payload so its checksum no longer matches.
    std::string bytes = read_text(archive);
    const auto at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'y';
    write_text(archive, bytes);

    // main.js comes first and needs the patch, yet the bad data.bin behind it must stop the repair
    // before the archive is replaced or a backup made.
    const std::string text = rejection();
    EXPECT_EQ(text.rfind("读取条目内容失败: ", 0), 0u) << text;
    EXPECT_EQ(read_text(archive), bytes);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(PluginRepair, UnreadableArchiveIsAReadFailure) {
    write_archive(archive, {{"main.js", old_script}});
    fs::permissions(archive, fs::perms::none);
    const FileModesEnforced modes;
    if (opens(archive, O_RDONLY)) {
        GTEST_SKIP()
            << "file modes do not bind this user here: a file without modes opens for reading";
    }
    EXPECT_EQ(rejection(),
              "读取 PluginMarket.plugin 失败 " + archive.string() + ": Permission denied");
}

TEST_F(PluginRepair, TemporaryArchiveThatCannotBeCreatedIsReported) {
    write_archive(archive, {{"main.js", old_script}});
    fs::create_directory(temporary); // a folder where the temporary file should go
    const std::string text = rejection();
    // Unlike a stale link at this path, which the repair clears away, a folder is left standing
    // and reported.
    EXPECT_EQ(text, "创建临时文件失败 " + temporary.string() + ": Is a directory");
}

TEST_F(PluginRepair, SpecialFilesAreRefusedWithoutWaitingOrReadingWithoutEnd) {
    const fs::path outside = home.path() / "outside.js";
    write_text(outside, old_script);
    // ASSERT_EQ returns from the enclosing function on failure, so it needs a lambda without a
    // result; it leaves the lambda only, not the test.
    const auto make_fifo = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    };
    const auto make_link = [](const fs::path& path, const fs::path& target) {
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The whole message, since guarded_outcome() hands back the child's text as it is.
        std::string expected;
    };
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so both
    // would hang a careless read. "Too many levels of symbolic links" is the system's text for
    // ELOOP, which open gives for a link when told not to follow it; even a link to an ordinary
    // script is refused.
    const std::vector<Case> cases = {
        {"runtime script is a pipe", [&] { make_fifo(runtime); },
         "读取运行时 PluginMarket 失败 " + runtime.string() + ": not a regular file"},
        {"runtime script links to a device", [&] { make_link(runtime, "/dev/zero"); },
         "读取运行时 PluginMarket 失败 " + runtime.string() +
             ": Too many levels of symbolic links"},
        {"runtime script links outside", [&] { make_link(runtime, outside); },
         "读取运行时 PluginMarket 失败 " + runtime.string() +
             ": Too many levels of symbolic links"},
        {"archive is a pipe", [&] { make_fifo(archive); },
         "读取 PluginMarket.plugin 失败 " + archive.string() + ": not a regular file"},
        {"archive links to a device", [&] { make_link(archive, "/dev/zero"); },
         "读取 PluginMarket.plugin 失败 " + archive.string() +
             ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        // Clears the pipe or link of the case before. remove_all deletes links themselves, not
        // what they point to, so outside.js survives.
        fs::remove_all(root);
        fs::create_directories(plugins);
        c.arrange();
        EXPECT_EQ(guarded_outcome(), c.expected) << c.name;
    }
    // This file holds the mirror, so a repair that had followed the link would have rewritten it.
    EXPECT_EQ(read_text(outside), old_script);
}

TEST_F(PluginRepair, ArchiveOverItsCapIsAReadFailure) {
    write_text(archive, "");
    // One byte over the cap, the smallest size that must be refused. Growing the file this way
    // avoids building its content in memory.
    fs::resize_file(archive, max_archive_file_bytes + 1);
    EXPECT_EQ(rejection(),
              "读取 PluginMarket.plugin 失败 " + archive.string() + ": File too large");
}

TEST_F(PluginRepair, LinksAtTheTemporaryAndBackupPathsAreNeverWrittenThrough) {
    const fs::path outside = home.path() / "precious.txt";
    write_text(outside, "keep me");
    // Nothing to patch: the stale link goes, its target stays.
    write_archive(archive, {{"main.js", new_script}});
    fs::create_symlink(outside, temporary);
    EXPECT_FALSE(repair().archive_patched);
    EXPECT_EQ(read_text(outside), "keep me");
    // symlink_status looks at the link itself. A plain exists(temporary) would follow it and
    // report the target, which is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));

    // Something to patch: the new archive takes the archive's place, the
    // links are not followed, and a link at the backup path counts as a backup.
    write_archive(archive, {{"main.js", old_script}});
    // create_symlink fails if the path is taken, so this also relies on the first repair having
    // removed the earlier link.
    fs::create_symlink(outside, temporary);
    fs::create_symlink(outside, backup);
    EXPECT_TRUE(repair().archive_patched);
    EXPECT_EQ(read_text(outside), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_TRUE(fs::is_symlink(backup));
    // The new archive is a regular file of its own, not the planted temporary link moved into
    // place.
    EXPECT_FALSE(fs::is_symlink(archive));
    EXPECT_EQ(read_archive(archive)[0].content, new_script);
}

TEST_F(PluginRepair, ArchiveThatIsALinkIsRefusedAndItsTargetKept) {
    const fs::path elsewhere = home.path() / "elsewhere.plugin";
    write_archive(elsewhere, {{"main.js", old_script}});
    const std::string before = read_text(elsewhere);
    fs::create_symlink(elsewhere, archive);
    // The target is a valid archive that needs the patch, so the link alone is the reason for the
    // refusal.
    EXPECT_EQ(rejection(), "读取 PluginMarket.plugin 失败 " + archive.string() +
                               ": Too many levels of symbolic links");
    EXPECT_EQ(read_text(elsewhere), before);
}

TEST_F(PluginRepair, ReplacedArchiveKeepsItsPermissions) {
    write_archive(archive, {{"main.js", old_script}});
    // 0600 is narrower than the mode new files usually get, so a replacement that did not take
    // over the old mode would show.
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(repair().archive_patched);
    EXPECT_EQ(mode_of(archive), 0600u);
    EXPECT_EQ(mode_of(backup), 0600u);
}

TEST_F(PluginRepair, EntriesOverTheSizeCapAreAReadFailure) {
    // Highly compressible, so the archive itself stays small.
    const std::string big(40u * 1024u * 1024u, 'a');
    write_archive(archive, {{"one.bin", big}, {"two.bin", big}});
    const std::string text = rejection();
    EXPECT_EQ(text.rfind("读取条目内容失败: ", 0), 0u) << text;
}

TEST_F(PluginRepair, CommandIsForTheSettingsWindowOnAWorkerAndRepliesWithSortedKeys) {
    write_text(runtime, old_script);
    CommandTable table;
    add_plugin_repair_commands(table, {home.path()});
    // The entry is looked up and its body called directly, so the checks need neither a window nor
    // a worker thread.
    const CommandEntry* entry = table.find("install_betterncm_support");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->settings_window_only);
    EXPECT_EQ(entry->thread, CommandThread::worker);
    EXPECT_EQ(entry->args, (std::vector<ArgSpec>{arg::optional_text("installRoot")}));

    CommandArgs args;
    // Spaces and quotes around the path are trimmed as for betterncm_root, so the reply names the
    // bare root.
    args.add("installRoot", std::optional<std::string>("  \"" + root.string() + "\" "));
    const CommandOutcome outcome = entry->body(args);
    EXPECT_TRUE(outcome.ok);
    // Only the runtime script was written, hence false for the archive. Going through Json escapes
    // the path just as the reply does.
    EXPECT_EQ(outcome.json_text, "{\"archive_patched\":false,\"root\":" +
                                     Json(root.string()).dump() + ",\"runtime_patched\":true}");

    CommandArgs missing;
    missing.add("installRoot", std::optional<std::string>(root.string() + "-gone"));
    const CommandOutcome rejected = entry->body(missing);
    EXPECT_FALSE(rejected.ok);
    // A rejection is sent as a JSON string, quotes included, rather than as an object.
    EXPECT_EQ(rejected.json_text, Json("BetterNCM 目录不存在: " + root.string() + "-gone").dump());
}

} // namespace
} // namespace capsulon
