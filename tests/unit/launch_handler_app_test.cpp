/*
 * Checks how launch_handler_app turns a user's path and an optional address into a program start
 * or an error text. The path must be absolute, is then resolved to its canonical form, and goes on
 * either as an executable or as a .desktop entry. Real files in a temporary folder feed these
 * steps, while RecordingProcessLauncher notes the starts in two separate lists, one for argument
 * vectors and one for desktop entries. An empty result means success; otherwise it holds the
 * message.
 */
#include "fakes/recording_process_launcher.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "links/launch_handler_app.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace capsulon {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

class LaunchHandlerApp : public ::testing::Test {
  protected:
    // The mode is set outright after writing, so the executable bit does not depend on the umask
    // of the test run.
    fs::path file(const std::string& name, const std::string& text, bool executable) {
        const fs::path path = folder.path() / name;
        write_text(path, text);
        fs::permissions(path, executable ? fs::perms::owner_all
                                         : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    fs::path program(const std::string& name = "handler") {
        return file(name, "#!/bin/sh\n", true);
    }
    fs::path desktop(const std::string& name, const std::string& exec_line) {
        return file(name, "[Desktop Entry]\nType=Application\n" + exec_line + "\n", false);
    }
    // An empty address stands for no address, which is why it is the default.
    std::optional<std::string> launch(const fs::path& path, const std::string& address = "") {
        return launch_handler_app(launcher, path.string(), address);
    }

    TempFolder folder;
    RecordingProcessLauncher launcher;
};

TEST_F(LaunchHandlerApp, AnExecutableGetsTheAddressAsItsOnlyArgument) {
    const fs::path app = program();
    // The space and the quote must arrive unchanged in a single argument, with no splitting or
    // quoting as a shell would do.
    EXPECT_EQ(launch(app, "https://x.com/a b\"c"), std::nullopt);
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{app.string(), "https://x.com/a b\"c"}}));
}

TEST_F(LaunchHandlerApp, WithoutAnAddressNoArgumentAtAll) {
    const fs::path app = program();
    EXPECT_EQ(launch(app), std::nullopt);
    // The vector has one element: a missing address must not turn into an empty second argument.
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{app.string()}}));
}

TEST_F(LaunchHandlerApp, RelativeOrBlankLedPathsAreRefused) {
    const fs::path app = program();
    // The path is not trimmed, so a leading blank makes even an absolute path fail, because it no
    // longer starts with a slash.
    const std::vector<std::string> paths{"handler", "./handler", " " + app.string(), ""};
    for (const std::string& path : paths) {
        EXPECT_EQ(launch_handler_app(launcher, path, "https://x.com"), "应用路径必须是绝对路径")
            << path;
    }
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, AMissingFileFailsAtCanonicalisation) {
    const auto error = launch(folder.path() / "missing");
    ASSERT_TRUE(error.has_value());
    // An absolute path passes the first check, so the error comes from the next step, with the
    // system's own text after the prefix.
    EXPECT_EQ(*error, "路径规范化失败: No such file or directory");
}

TEST_F(LaunchHandlerApp, SymlinksResolveToTheCanonicalProgram) {
    const fs::path app = program("real-handler");
    const fs::path link = folder.path() / "sub" / ".." / "link";
    // The folder has to exist although the path leaves it at once, because the system looks up
    // "sub" before it follows "..".
    fs::create_directories(folder.path() / "sub");
    fs::create_symlink(app, folder.path() / "link");
    EXPECT_EQ(launch(link, "https://x.com"), std::nullopt);
    EXPECT_EQ(launcher.started(),
              (std::vector<Argv>{{fs::canonical(app).string(), "https://x.com"}}));
}

TEST_F(LaunchHandlerApp, NonExecutablesAndFoldersAreRefused) {
    const std::string refused = "仅支持可执行文件或 .desktop 快捷方式";
    EXPECT_EQ(launch(file("notes.txt", "text", false)), refused);
    // A script's first line is not enough; without the executable bit it is refused like any text
    // file.
    EXPECT_EQ(launch(file("script.sh", "#!/bin/sh\n", false)), refused);
    // A folder usually carries execute bits too, as search permission, so the check has to ask for
    // a regular file as well.
    EXPECT_EQ(launch(folder.path()), refused);
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, ADesktopEntryGoesToTheLauncherWithTheAddress) {
    // An upper-case extension, reached through a link.
    const std::string text = "[Desktop Entry]\nType=Application\nExec=mpv -- %U\n";
    const fs::path entry = file("Handler.DESKTOP", text, false);
    fs::create_symlink(entry, folder.path() / "link.desktop");
    EXPECT_EQ(launch(folder.path() / "link.desktop", "https://x.com/s/1"), std::nullopt);
    EXPECT_EQ(launch(entry), std::nullopt);
    using Start = RecordingProcessLauncher::DesktopStart;
    // The launcher receives the entry's text, not its path, with %U still unexpanded. The second
    // start had no address and passes an empty string. The file has no executable bit, so an entry
    // does not need one.
    EXPECT_EQ(launcher.desktop_starts(),
              (std::vector<Start>{{text, "https://x.com/s/1"}, {text, ""}}));
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, EachDesktopEntryFaultHasItsText) {
    const fs::path entry = desktop("handler.desktop", "Exec=mpv %u");
    struct Case {
        DesktopEntryFailure failure;
        std::string error;
    };
    // Only the last two faults add the failure's detail to the message; the others have a fixed
    // text.
    const std::vector<Case> cases{
        {{DesktopEntryFault::unreadable, ""}, "无法解析快捷方式"},
        {{DesktopEntryFault::no_program, ""}, "快捷方式目标路径为空"},
        {{DesktopEntryFault::not_executable, ""}, "快捷方式目标必须是可执行文件"},
        {{DesktopEntryFault::start_failed, "mpv: No such file or directory"},
         "启动应用失败: mpv: No such file or directory"},
        {{DesktopEntryFault::not_installed, "mpv"}, "快捷方式指向的程序未安装: mpv"},
    };
    for (const Case& c : cases) {
        launcher.fail_desktop_with(c.failure);
        EXPECT_EQ(launch(entry, "https://x.com"), c.error);
    }
}

TEST_F(LaunchHandlerApp, AnEntryThatIsNoRegularFileFailsToResolveWithoutBlocking) {
    // Named like an entry, but a folder, a named pipe without a writer (an open
    // that waits for one would never return) or a file far too large for one.
    fs::create_directory(folder.path() / "folder.desktop");
    const fs::path pipe = folder.path() / "pipe.desktop";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = folder.path() / "huge.desktop";
    // Extends the small file to 2 MiB without writing the data, so its size alone has to cause the
    // refusal.
    fs::resize_file(file("huge.desktop", "[Desktop Entry]\n", false), 2 * 1024 * 1024);

    // The launches run on another thread so that a blocked open shows up as a timeout here. The
    // braces evaluate them in order, which fixes the order of the results.
    auto results = std::async(std::launch::async, [&] {
        return std::vector<std::optional<std::string>>{launch(folder.path() / "folder.desktop"),
                                                       launch(pipe), launch(huge)};
    });
    if (results.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Give the stuck reader its writer, so that the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no reader has the pipe open, so there may be
        // nothing to close. Unblocking the reader matters because the future from std::async waits
        // for its task when destroyed.
        if (writer >= 0) {
            ::close(writer);
        }
        FAIL() << "reading a named pipe blocked";
    }
    EXPECT_EQ(results.get(),
              (std::vector<std::optional<std::string>>{"解析快捷方式失败: Is a directory",
                                                       "解析快捷方式失败: not a regular file",
                                                       "解析快捷方式失败: File too large"}));
    EXPECT_TRUE(launcher.desktop_starts().empty());
}

} // namespace
} // namespace capsulon
