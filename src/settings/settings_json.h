#pragma once
#include "settings/settings_data.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// Either a record or why the text is not one. `ai_api_key` holds the key's
// stored text as it stands in the file.
struct SettingsRead {
    std::optional<SettingsData> data;
    std::string error;
};

// Position 1 to 14 of a persisted key in field order; nothing for any other key.
std::optional<int> settings_data_field_index(std::string_view key);

// The record nests three levels (the link-handler list); a file nested deeper
// than this is refused before it is parsed.
inline constexpr std::size_t max_settings_depth = 64;

// Reads the object form or the array form of the record; any fault fails the
// whole record (there is no partial result).
SettingsRead read_settings_data(std::string_view text);

// The file's text: an object of the 14 keys in field order, indented by two
// spaces, without a line break at the end. `ai_api_key` is written as given,
// so the caller passes the record with the key already in its stored form.
std::string settings_file_text(const SettingsData& record);

} // namespace capsulon
