#pragma once
// The autostart entry file (a desktop entry) as auto start needs it: which
// program it starts and whether it is switched off. The Linux backend reads
// and writes it with GLib's key-file parser and writer.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct AutoStartEntry {
    std::vector<std::string> exec_arguments; // the Exec value split into arguments
    bool hidden = false;
};

struct AutoStartEntries {
    virtual ~AutoStartEntries() = default;
    // The entry's program with its arguments and its Hidden flag; empty when the
    // file is missing, is no regular file, is not a desktop entry or has no
    // Exec value that splits into arguments.
    virtual std::optional<AutoStartEntry> read(const std::filesystem::path& file) const = 0;
    // Replaces the file atomically with an entry that starts `program` without
    // arguments. Nullopt, or the reason it could not be written.
    virtual std::optional<std::string> write(const std::filesystem::path& file,
                                             const std::string& program) const = 0;
};

} // namespace capsulon
