// The helper-program runner with real programs from the system.
#include "platform/linux/process_runner_glib.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

TEST(GlibProcessRunner, ReturnsTheExitCodeAndStandardOutputOnly) {
    GlibProcessRunner runner;
    const ProgramRun run =
        runner.run({"sh", "-c", "printf '39.9, 116.4\\r\\n'; echo noise >&2; exit 3"});
    ASSERT_FALSE(run.start_error) << *run.start_error;
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, "39.9, 116.4\r\n");
}

TEST(GlibProcessRunner, ArgumentsReachTheProgramUnread) {
    GlibProcessRunner runner;
    // No shell reads these arguments. printf reuses its format for each one, so three arguments
    // give three pieces ended by a bar, with $HOME unexpanded.
    const ProgramRun run = runner.run({"printf", "%s|", "a b", "$HOME", "'; echo x"});
    ASSERT_FALSE(run.start_error);
    EXPECT_EQ(run.output, "a b|$HOME|'; echo x|");
}

TEST(GlibProcessRunner, InputIsEmptySoAReaderEndsAtOnce) {
    GlibProcessRunner runner;
    // Without arguments cat copies its input until the end, so an input left open would keep this
    // call waiting.
    const ProgramRun run = runner.run({"cat"});
    ASSERT_FALSE(run.start_error);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
}

TEST(GlibProcessRunner, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    GlibProcessRunner runner;
    const ProgramRun run = runner.run({"printf", "\\344\\270\\255 \\377 ok"});
    ASSERT_FALSE(run.start_error);
    // The octal escapes are bytes: E4 B8 AD is 中 in UTF-8, while FF cannot occur in UTF-8 and
    // becomes U+FFFD, here EF BF BD.
    EXPECT_EQ(run.output, "中 \xEF\xBF\xBD ok");
}

TEST(GlibProcessRunner, AProgramEndedByASignalReportsItLikeAShell) {
    GlibProcessRunner runner;
    EXPECT_EQ(runner.run({"sh", "-c", "kill -TERM $$"}).exit_code, 128 + 15);
}

TEST(GlibProcessRunner, AMissingProgramIsAStartFailure) {
    GlibProcessRunner runner;
    const ProgramRun run = runner.run({"capsulon-no-such-program"});
    ASSERT_TRUE(run.start_error);
    EXPECT_FALSE(run.start_error->empty());
    // An empty argument list names no program.
    EXPECT_TRUE(runner.run({}).start_error);
}

} // namespace
} // namespace capsulon
