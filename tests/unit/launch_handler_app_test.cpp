#include "fakes/recording_process_launcher.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "links/launch_handler_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace capsulon {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

class LaunchHandlerApp : public ::testing::Test {
  protected:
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
    std::optional<std::string> launch(const fs::path& path, const std::string& address = "") {
        return launch_handler_app(launcher, path.string(), address);
    }

    TempFolder folder;
    RecordingProcessLauncher launcher;
};

TEST_F(LaunchHandlerApp, AnExecutableGetsTheAddressAsItsOnlyArgument) {
    const fs::path app = program();
    EXPECT_EQ(launch(app, "https://x.com/a b\"c"), std::nullopt);
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{app.string(), "https://x.com/a b\"c"}}));
}

TEST_F(LaunchHandlerApp, WithoutAnAddressNoArgumentAtAll) {
    const fs::path app = program();
    EXPECT_EQ(launch(app), std::nullopt);
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{app.string()}}));
}

TEST_F(LaunchHandlerApp, RelativeOrBlankLedPathsAreRefused) {
    const fs::path app = program();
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
    EXPECT_EQ(*error, "路径规范化失败: No such file or directory");
}

TEST_F(LaunchHandlerApp, SymlinksResolveToTheCanonicalProgram) {
    const fs::path app = program("real-handler");
    const fs::path link = folder.path() / "sub" / ".." / "link";
    fs::create_directories(folder.path() / "sub");
    fs::create_symlink(app, folder.path() / "link");
    EXPECT_EQ(launch(link, "https://x.com"), std::nullopt);
    EXPECT_EQ(launcher.started(),
              (std::vector<Argv>{{fs::canonical(app).string(), "https://x.com"}}));
}

TEST_F(LaunchHandlerApp, NonExecutablesAndFoldersAreRefused) {
    const std::string refused = "仅支持可执行文件或 .desktop 快捷方式";
    EXPECT_EQ(launch(file("notes.txt", "text", false)), refused);
    EXPECT_EQ(launch(file("script.sh", "#!/bin/sh\n", false)), refused);
    EXPECT_EQ(launch(folder.path()), refused);
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, ADesktopEntryStartsItsExecProgram) {
    const fs::path app = program("my app");
    // Quoted path with a space, a field code, and an upper-case extension.
    const fs::path entry = desktop("Handler.DESKTOP", "Exec=\"" + app.string() + "\" --flag %u");
    EXPECT_EQ(launch(entry, "https://x.com/s/1"), std::nullopt);
    // Only the program: the entry's own arguments are not used, like a shortcut's.
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{app.string(), "https://x.com/s/1"}}));
}

TEST_F(LaunchHandlerApp, DesktopEntryFailuresHaveTheirOwnTexts) {
    const fs::path data = file("data.bin", "x", false);
    struct Case {
        std::string exec_line;
        std::string error;
    };
    const std::vector<Case> cases{
        {"Name=no exec", "无法解析快捷方式"},
        {"Exec=\"/bin/open quote", "无法解析快捷方式"},
        {"Exec=", "快捷方式目标路径为空"},
        {"Exec=%u", "快捷方式目标路径为空"},
        {"Exec=" + data.string() + " %u", "快捷方式目标必须是可执行文件"},
        {"Exec=" + folder.path().string(), "快捷方式目标必须是可执行文件"},
        {"Exec=sh %u", "快捷方式目标必须是可执行文件"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path entry = desktop("case" + std::to_string(i) + ".desktop", cases[i].exec_line);
        EXPECT_EQ(launch(entry, "https://x.com"), cases[i].error) << cases[i].exec_line;
    }
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, AnEntryThatCannotBeReadFailsToResolve) {
    // A folder with an entry's name: found and of the right kind by name, but unreadable.
    fs::create_directory(folder.path() / "folder.desktop");
    EXPECT_EQ(launch(folder.path() / "folder.desktop"), "解析快捷方式失败: Is a directory");
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LaunchHandlerApp, AMissingTargetFailsAtTheStart) {
    const fs::path entry = desktop("gone.desktop", "Exec=" + (folder.path() / "gone").string());
    launcher.fail_with("Failed to execute child process (No such file or directory)");
    EXPECT_EQ(launch(entry, "https://x.com"),
              "启动应用失败: Failed to execute child process (No such file or directory)");
    EXPECT_EQ(launcher.started().size(), 1u);
}

} // namespace
} // namespace capsulon
