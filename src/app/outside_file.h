#pragma once
// Reading a file that someone else may have put in our way: a named pipe, a
// device or a huge file must never stall or swamp the reading thread.
#include <cstddef>
#include <string>
#include <variant>

namespace capsulon {

struct OutsideFileError {
    std::string text;
};

// The bytes of a regular file of at most `max_bytes`. Opened without blocking
// and checked on the open descriptor, so nothing can swap the file in between.
// Otherwise the system's text for the failing open or read, "Is a directory",
// "not a regular file" or "File too large".
std::variant<std::string, OutsideFileError> read_outside_file(const std::string& path,
                                                              std::size_t max_bytes);

} // namespace capsulon
