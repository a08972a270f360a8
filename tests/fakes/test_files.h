#pragma once
// Reading, writing and inspecting real files in tests.
#include <filesystem>
#include <string>
#include <vector>

namespace capsulon {

// The whole file as bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes the bytes, making any missing parent folder first.
void write_text(const std::filesystem::path& path, const std::string& text);

// The permission bits (e.g. 0600); throws when the path cannot be examined.
unsigned mode_of(const std::filesystem::path& path);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

} // namespace capsulon
