#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// What the Exec key of a desktop entry file says to run.
struct DesktopExec {
    // False when the text has no [Desktop Entry] group with an Exec key, or the
    // key's quoting is broken.
    bool found = false;
    // The command line split into arguments, field codes (%u, %F, ...) removed.
    std::vector<std::string> arguments;
};

// Undoes a desktop entry value's escapes (\s \n \t \r \\); any other
// backslash pair is kept for the Exec quoting rules to read.
std::string unescape_desktop_string(std::string_view raw);

// Reads the text of a ".desktop" file: the Exec key of its [Desktop Entry]
// group, with the file format's escapes (\s \n \t \r \\) undone, then split by
// the command-line rules of the format (double quotes, with \" \` \$ \\ inside).
DesktopExec read_desktop_exec(std::string_view file_text);

} // namespace capsulon
