#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "links/launch_handler_app.h"
#include "platform/linux/process_launcher_glib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace capsulon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tiny handler program: writes how many arguments it got and each one on a line.
class RealLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        script = folder.path() / "handler";
        out = folder.path() / "argv.txt";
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

    TempFolder folder;
    fs::path script;
    fs::path out;
    linux_host::GlibProcessLauncher launcher;
};

TEST_F(RealLaunch, TheAddressArrivesAsOneUntouchedArgument) {
    const fs::path marker = folder.path() / "pwned";
    const std::string address =
        "https://x/$(touch " + marker.string() + ")`id`;echo a b 'c' \"d\"|&>*";
    ASSERT_EQ(launch_handler_app(launcher, script.string(), address), std::nullopt);
    EXPECT_EQ(wait_for_output(), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RealLaunch, ThroughADesktopEntryWithoutAnAddress) {
    const fs::path entry = folder.path() / "handler.desktop";
    write_text(entry, "[Desktop Entry]\nType=Application\nExec=\"" + script.string() + "\" %u\n");
    ASSERT_EQ(launch_handler_app(launcher, entry.string(), ""), std::nullopt);
    EXPECT_EQ(wait_for_output(), "0\n");
}

TEST_F(RealLaunch, AnEntryWhoseProgramIsGoneFailsAtTheStart) {
    const fs::path entry = folder.path() / "gone.desktop";
    write_text(entry, "[Desktop Entry]\nExec=" + (folder.path() / "gone").string() + " %u\n");
    const auto error = launch_handler_app(launcher, entry.string(), "https://x.com");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("启动应用失败: ")) << *error;
    EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
}

} // namespace
} // namespace capsulon
