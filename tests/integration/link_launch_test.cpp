/*
 * Starts a real shell script through launch_handler_app and GlibProcessLauncher to see which
 * arguments a launched program receives. The fixture puts the script in a temporary bin folder at
 * the front of PATH. The script writes its argument count and arguments to a file, which the tests
 * wait for because the child runs detached. Entries that cannot start are checked by their exact
 * error text instead.
 */
#include "fakes/scoped_environment_variable.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "links/launch_handler_app.h"
#include "platform/linux/process_launcher_glib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tiny handler program in a bin folder of its own that is put on the search
// path: writes how many arguments it got and each one on a line.
class RealLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        script = bin / program_name;
        // The script writes to argv.tmp and then renames it. A rename within one folder is atomic,
        // so once argv.txt exists it is complete, and the waiting test cannot read half of it.
        write_text(
            script,
            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                (folder.path() / "argv.tmp").string() + "'\nmv '" +
                (folder.path() / "argv.tmp").string() + "' '" + out.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    // The detached child ends by itself; wait for its file a generous while.
    std::string wait_for_output() const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return read_text(out);
    }

    fs::path entry(const std::string& name, const std::string& exec_line) {
        const fs::path path = folder.path() / name;
        write_text(path, "[Desktop Entry]\nType=Application\nName=Handler\n" + exec_line + "\n");
        return path;
    }

    // The test folder comes first so that its program is found before others, and the old PATH
    // stays behind it because the script itself needs mv.
    static std::string path_with(const fs::path& first) {
        const char* old = std::getenv("PATH");
        return first.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
    }

    const std::string program_name = "capsulon-test-handler";
    // Members are built in this order, and later ones depend on earlier ones: bin and out need the
    // folder, and search_path needs bin. Destruction runs in reverse, so search_path goes before
    // the folder does.
    TempFolder folder;
    fs::path bin = folder.path() / "bin";
    fs::path script;
    fs::path out = folder.path() / "argv.txt";
    ScopedEnvironmentVariable search_path{"PATH", path_with(bin).c_str()};
    linux_host::GlibProcessLauncher launcher;
};

// Holds shell syntax, quotes, spaces and percent codes at once. A shell would run the touch or
// split the text, and expanding field codes inside the address would change its "%20" or "%u".
const std::string tricky_address = "https://x/$(touch pwned)`id`;echo a b 'c' \"d\"|&>*%20%u";

TEST_F(RealLaunch, TheAddressArrivesAsOneUntouchedArgument) {
    ASSERT_EQ(launch_handler_app(launcher, script.string(), tricky_address), std::nullopt);
    EXPECT_EQ(wait_for_output(), "1\n" + tricky_address + "\n");
}

TEST_F(RealLaunch, AnEntryRunsItsProgramFromThePathWithItsArgumentsAndTheAddress) {
    struct Case {
        std::string exec_line;
        std::string address;
        std::string argv;
    };
    const std::string a = "https://a.example/s/1?x=%41";
    // Each expected text is the argument count followed by one argument per line. In the first
    // case %U gives way to the address as a single argument, so the option, "--" and the address
    // make 3.
    const std::vector<Case> cases{
        {"Exec=" + program_name + " --player-operation-mode=pseudo-gui -- %U", a,
         "3\n--player-operation-mode=pseudo-gui\n--\n" + a + "\n"},
        {"Exec=" + program_name + " %u", tricky_address, "1\n" + tricky_address + "\n"},
        // A program that only takes files still gets the address.
        {"Exec=" + program_name + " --file %f", a, "2\n--file\n" + a + "\n"},
        {"Exec=" + program_name + " %F", a, "1\n" + a + "\n"},
        // GLib's reading of a doubled percent sign, quoted or not, and of escapes.
        {"Exec=" + program_name + " \"100%% sure\" 50%% %u", a, "3\n100% sure\n50%\n" + a + "\n"},
        {"Exec=\"" + script.string() + "\" \"a\\\\\"b\" %u", a, "2\na\"b\n" + a + "\n"},
        // Without an address (the settings page's test) the field codes go away.
        {"Exec=" + program_name + " --new %U", "", "1\n--new\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Without this the wait would return at once with the previous case's output.
        fs::remove(out);
        const fs::path path = entry("case" + std::to_string(i) + ".desktop", cases[i].exec_line);
        ASSERT_EQ(launch_handler_app(launcher, path.string(), cases[i].address), std::nullopt)
            << cases[i].exec_line;
        EXPECT_EQ(wait_for_output(), cases[i].argv) << cases[i].exec_line;
    }
    // The file would exist if a shell had run the command inside the tricky address in this
    // directory.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(RealLaunch, EntriesThatStartNothingSayWhy) {
    const fs::path data = folder.path() / "data.bin";
    write_text(data, "x");
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=H\n";
    // The first four texts fail as entries: no Exec, no main group, an open quote, a wrong type.
    // "Exec=%u" is empty once the field code is gone. The data file is not executable, and a
    // folder is no program. "bin/..." is refused as a relative path although that script exists in
    // the test folder.
    const std::vector<Case> cases{
        {head, "无法解析快捷方式"},
        {"[Other]\nExec=" + program_name + "\n", "无法解析快捷方式"},
        {head + "Exec=\"/bin/open quote\n", "无法解析快捷方式"},
        {"[Desktop Entry]\nType=Link\nURL=https://x\nExec=" + program_name + "\n",
         "无法解析快捷方式"},
        {head + "Exec=\n", "快捷方式目标路径为空"},
        {head + "Exec=%u\n", "快捷方式目标路径为空"},
        {head + "Exec=" + data.string() + " %u\n", "快捷方式目标必须是可执行文件"},
        {head + "Exec=" + folder.path().string() + "\n", "快捷方式目标必须是可执行文件"},
        {head + "Exec=bin/" + program_name + " %u\n", "快捷方式目标必须是可执行文件"},
        {head + "Exec=capsulon-no-such-program %u\n",
         "启动应用失败: capsulon-no-such-program: No such file or directory"},
        {head + "Exec=" + (folder.path() / "gone").string() + " %u\n",
         "启动应用失败: " + (folder.path() / "gone").string() + ": No such file or directory"},
        // A valid entry for a program that is not installed says so, by name or by path.
        {head + "TryExec=capsulon-no-such-program\nExec=" + program_name + " %u\n",
         "快捷方式指向的程序未安装: capsulon-no-such-program"},
        {head + "TryExec=" + (folder.path() / "gone").string() + "\nExec=" + program_name + "\n",
         "快捷方式指向的程序未安装: " + (folder.path() / "gone").string()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path path = folder.path() / ("bad" + std::to_string(i) + ".desktop");
        write_text(path, cases[i].text);
        // Compares an optional with a string, so a launch that unexpectedly succeeds, and has no
        // error, fails here too.
        EXPECT_EQ(launch_handler_app(launcher, path.string(), "https://x.com"), cases[i].error)
            << cases[i].text;
    }
}

} // namespace
} // namespace capsulon
