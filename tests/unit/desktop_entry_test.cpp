/*
 * Feeds small desktop entry texts to read_desktop_exec and compares the program and arguments it
 * extracts from the Exec line. Each row holds a whole file as one string, together with the
 * expected found flag and argument list. An Exec line that is present but empty is found with no
 * arguments, while a missing key, a missing group or an unclosed quote is not found.
 */
#include "links/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

using Args = std::vector<std::string>;

struct ExecCase {
    // Shown only in failure messages; the test names use the row index, because these labels
    // contain spaces and signs that GoogleTest does not accept in a name.
    const char* label;
    std::string file;
    bool found;
    Args arguments;
};

class DesktopExecReading : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecReading, SplitsTheCommandLine) {
    const ExecCase& c = GetParam();
    const DesktopExec exec = read_desktop_exec(c.file);
    EXPECT_EQ(exec.found, c.found) << c.label;
    EXPECT_EQ(exec.arguments, c.arguments) << c.label;
}

// Backslashes are undone twice, first for the file's string values and then for the quoted
// argument. In the row with escapes, the file holds four backslashes before b and two before the
// dollar sign; the first pass leaves two and one, the second leaves one and none, giving a\b$c.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExecReading,
    ::testing::Values(
        ExecCase{"plain program with a field code",
                 "[Desktop Entry]\nType=Application\nExec=/usr/bin/browser %u\n", true,
                 Args{"/usr/bin/browser"}},
        ExecCase{"quoted program with a space and %U",
                 "[Desktop Entry]\nExec=\"/opt/My App/run\" --new %U\n", true,
                 Args{"/opt/My App/run", "--new"}},
        ExecCase{"escapes inside quotes", "[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b\\\\$c\" x\n",
                 true, Args{"/opt/a\\b$c", "x"}},
        ExecCase{"string escape \\s is a space inside quotes",
                 "[Desktop Entry]\nExec=\"/opt/a\\sb\"\n", true, Args{"/opt/a b"}},
        ExecCase{"%% is a literal percent", "[Desktop Entry]\nExec=/bin/p 100%% %f\n", true,
                 Args{"/bin/p", "100%"}},
        ExecCase{"other groups and localised keys are ignored",
                 "# c\n[Desktop Action new]\nExec=/bin/wrong\n[Desktop Entry]\nExec[de]=/bin/de\n"
                 "TryExec=/bin/try\nExec = /bin/right\n",
                 true, Args{"/bin/right"}},
        ExecCase{"CRLF line ends", "[Desktop Entry]\r\nExec=/bin/crlf %u\r\n", true,
                 Args{"/bin/crlf"}},
        ExecCase{"empty Exec", "[Desktop Entry]\nExec=\n", true, Args{}},
        ExecCase{"only a field code", "[Desktop Entry]\nExec=%u\n", true, Args{}},
        ExecCase{"no Exec key", "[Desktop Entry]\nName=x\n", false, Args{}},
        ExecCase{"no entry group", "Exec=/bin/x\n", false, Args{}},
        ExecCase{"open quote", "[Desktop Entry]\nExec=\"/bin/x\n", false, Args{}}),
    [](const ::testing::TestParamInfo<ExecCase>& param) { return std::to_string(param.index); });

} // namespace
} // namespace capsulon
