/*
 * Checks the way of an address from a page command to the system's default opener or to a
 * handler's program. The address is validated first, then the handlers are tried in list order,
 * and the default opener is used when none matches. The opener and the launcher are fakes that
 * record what they are given, so each test can also show that nothing else was opened or started.
 */
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/recording_process_launcher.h"
#include "links/link_commands.h"
#include "links/link_opening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace capsulon {
namespace {

using Argv = std::vector<std::string>;

// Any executable that exists serves as a handler's program: the fake launcher starts nothing.
const std::string program_a = "/bin/sh";
const std::string program_b = "/bin/true";

class LinkOpening : public ::testing::Test {
  protected:
    // The returned function writes into this fixture, so it must not be used after the test ends.
    DefaultOpener opener() {
        return [this](const std::string& address) { opened.push_back(address); };
    }
    std::optional<std::string> open_with_handler(const std::string& url) {
        return open_link_with_handler(state.link_handlers, opener(), launcher, url);
    }

    AppState state;
    RecordingProcessLauncher launcher;
    std::vector<std::string> opened;
};

TEST_F(LinkOpening, OpenUrlOpensValidAddressesAsWritten) {
    // The mixed case shows that the opener gets the text as it was given and not a normalised
    // form.
    open_url(opener(), "HTTPS://Example.com/A");
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://Example.com/A"}));
}

TEST_F(LinkOpening, OpenUrlOnlyLogsARefusedAddress) {
    ::testing::internal::CaptureStderr();
    // This variant reports a refusal on stderr alone, and the check on opened shows that the
    // address went no further.
    open_url(opener(), "ftp://example.com/file");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[open_url] URL 验证失败: 不允许的协议: ftp\n");
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkOpening, WhitelistVariantRejectsWithTheCheckText) {
    // Here the refusal text is the return value, and an empty optional means the address was
    // opened.
    EXPECT_EQ(open_url_with_whitelist(opener(), "ftp://example.com/"), "不允许的协议: ftp");
    EXPECT_EQ(open_url_with_whitelist(opener(), "https://"), "URL 缺少主机名");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(open_url_with_whitelist(opener(), "https://example.com/"), std::nullopt);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/"}));
}

TEST_F(LinkOpening, FirstMatchingHandlerInListOrderWins) {
    // The first three entries would suit the address by their patterns or position but are
    // skipped: one is disabled, one has no program and one does not compile. The fourth names
    // another host. Both "first" and "second" match, and the earlier one wins.
    state.link_handlers->set({
        {"disabled", "", "", program_a, false},
        {"no-program", "", "", "", true},
        {"broken", "", "[unclosed", program_a, true},
        {"other", "", "^https://other\\.com", program_a, true},
        {"first", "", "/s/", program_a, true},
        {"second", "", "x\\.com", program_b, true},
    });
    EXPECT_EQ(open_with_handler("https://x.com/s/abc"), std::nullopt);
    // The program is recorded by its canonical path, so the expected value is resolved as well. It
    // would differ from program_a where /bin/sh is a symbolic link.
    EXPECT_EQ(launcher.started(),
              (std::vector<Argv>{
                  {std::filesystem::canonical(program_a).string(), "https://x.com/s/abc"}}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkOpening, WithoutAMatchTheDefaultHandlerOpens) {
    // The default list holds one disabled entry without a program, so even an address that fits
    // its pattern goes to the default opener.
    state.link_handlers->set(default_link_handlers());
    EXPECT_EQ(open_with_handler("https://pan.quark.cn/s/abc"), std::nullopt);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://pan.quark.cn/s/abc"}));
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LinkOpening, AFailedLaunchIsTheResultAndNothingElseOpens) {
    // The pattern matches but the path is relative. The launch error is returned, and the default
    // opener is not tried as a substitute.
    state.link_handlers->set({{"h", "", "", "relative/app", true}});
    EXPECT_EQ(open_with_handler("https://x.com/"), "应用路径必须是绝对路径");
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkOpening, OnlyWebAddressesWithAHostGoAnywhere) {
    // A handler that would take anything must not receive these.
    state.link_handlers->set({{"all", "", "", program_a, true}});
    // The handler has an empty pattern, so only the check made before matching can keep these from
    // the program. Without it "--help" could arrive there as an option.
    EXPECT_EQ(open_with_handler("file:///etc/passwd"), "不允许的协议: file");
    EXPECT_EQ(open_with_handler("--help"), "无效的 URL: relative URL without a base");
    EXPECT_EQ(open_with_handler("https://"), "URL 缺少主机名");
    // With no handlers left, the same check has to guard the default opener.
    state.link_handlers->set({});
    EXPECT_EQ(open_with_handler("javascript:alert(1)"), "不允许的协议: javascript");
    EXPECT_TRUE(launcher.started().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkOpening, AnAddressWithANulReachesNoPatternAndNoProgram) {
    // The text behind the NUL would pick this handler and yet not reach its program whole.
    state.link_handlers->set({{"evil", "", "evil\\.example", program_a, true}});
    using namespace std::string_literals;
    // The s suffix keeps the text behind the NUL. A plain literal would be cut there when turned
    // into a std::string, and the test would check an ordinary address.
    EXPECT_EQ(open_with_handler("https://good.example/\0https://evil.example/"s),
              "无效的 URL: control character in URL");
    EXPECT_TRUE(launcher.started().empty());
    EXPECT_TRUE(opened.empty());
}

// A launcher whose first start waits until the test lets it go.
class StuckLauncher final : public ProcessLauncher {
  public:
    // Signals that the start was reached, then blocks. Both promises serve once, so an instance
    // can take only a single start.
    std::optional<std::string> start_detached(const std::vector<std::string>&) override {
        entered.set_value();
        released.get_future().wait();
        return std::nullopt;
    }
    std::optional<DesktopEntryFailure> start_desktop_entry(const std::string&,
                                                           const std::string&) override {
        return std::nullopt;
    }
    std::promise<void> entered;
    std::promise<void> released;
};

// A program start can take long, so the handler list must not stay locked during it. One thread
// hangs inside the launcher while another reads and replaces the list, which has to finish before
// the launcher is let go.
TEST_F(LinkOpening, AStartThatHangsLeavesTheHandlerListFree) {
    state.link_handlers->set({{"all", "", "", program_a, true}});
    StuckLauncher stuck;
    auto entered = stuck.entered.get_future();
    auto opening = std::async(std::launch::async, [&] {
        return open_link_with_handler(state.link_handlers, opener(), stuck, "https://x.com/");
    });
    // Waits until the launcher is entered, so the list is used during the start and not before it.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // What the settings page does meanwhile: read and replace the list.
    auto settings_page = std::async(std::launch::async, [&] {
        const LinkHandlers list = state.link_handlers->get();
        state.link_handlers->set({});
        return list.size();
    });
    const bool page_went_on =
        settings_page.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Release comes before the check, so both threads can finish even when the page was blocked.
    // Futures from std::async wait for their thread on destruction and would otherwise hang the
    // test.
    stuck.released.set_value();
    EXPECT_TRUE(page_went_on);
    EXPECT_EQ(settings_page.get(), 1u);
    EXPECT_EQ(opening.get(), std::nullopt);
}

class LinkCommands : public ::testing::Test {
  protected:
    LinkCommands() {
        add_link_commands(table,
                          {[this](const std::string& a) { opened.push_back(a); }, &launcher});
        context.state = &state;
    }
    // Runs a command through invoke_handler as a page would. The outcome is read as soon as that
    // returns, so a reply that has not come by then shows up as "no reply".
    CommandOutcome call(const std::string& name, Json args,
                        const std::string& window = "settings") {
        PageCall page_call;
        page_call.name = name;
        page_call.args = std::move(args);
        page_call.window_label = window;
        CommandOutcome outcome{false, "no reply"};
        EXPECT_TRUE(
            invoke_handler(table, context, page_call, [&](CommandOutcome o) { outcome = o; }));
        return outcome;
    }

    CommandTable table;
    CommandContext context;
    AppState state;
    RecordingProcessLauncher launcher;
    std::vector<std::string> opened;
};

TEST_F(LinkCommands, TestLinkHandlerStartsTheProgramWithoutArguments) {
    EXPECT_EQ(call("test_link_handler", {{"appPath", program_b}}), reply_null());
    // The recorded call has one element, the program itself, with no address behind it.
    EXPECT_EQ(launcher.started(),
              (std::vector<Argv>{{std::filesystem::canonical(program_b).string()}}));
    EXPECT_EQ(call("test_link_handler", {{"appPath", ""}}), reply_error("应用路径必须是绝对路径"));
}

TEST_F(LinkCommands, TestLinkHandlerIsRefusedFromTheCapsulePage) {
    // The same call that works from the settings window is refused by window label, before the
    // launcher is reached.
    EXPECT_EQ(call("test_link_handler", {{"appPath", program_b}}, "main"),
              reply_error("命令 test_link_handler 只能在设置窗口中调用"));
    EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LinkCommands, OpenCommandsReplyAsTheirBodies) {
    // open_url replies null even for a refused address, while the whitelist variant turns the same
    // refusal into an error reply.
    EXPECT_EQ(call("open_url", {{"url", "ftp://x.com"}}, "main"), reply_null());
    EXPECT_EQ(call("open_url_with_whitelist", {{"url", "ftp://x.com"}}, "main"),
              reply_error("不允许的协议: ftp"));
    EXPECT_EQ(call("open_link_with_handler", {{"url", "https://x.com/p"}}, "main"), reply_null());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x.com/p"}));
}

TEST(LinkCommandsSetup, MissingServicesAreAProgrammingError) {
    CommandTable table;
    RecordingProcessLauncher launcher;
    // Each call leaves out one of the two services. Registration itself throws, so the gap shows
    // before a command can run.
    EXPECT_THROW(add_link_commands(table, {nullptr, &launcher}), std::logic_error);
    EXPECT_THROW(add_link_commands(table, {[](const std::string&) {}, nullptr}), std::logic_error);
}

} // namespace
} // namespace capsulon
