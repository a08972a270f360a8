#pragma once
// A real settings store in a temporary folder, with its secrets kept in memory.
#include "fakes/fake_secret_store.h"
#include "fakes/temp_folder.h"
#include "settings/settings_data.h"
#include "settings/settings_file.h"

#include <filesystem>

namespace capsulon {

struct SavedSettings {
    TempFolder temp;
    std::filesystem::path config = temp.path() / "config"; // the XDG configuration folder
    FakeSecretStore secrets;
    SettingsStore store{config, secrets};

    // What a fresh store on the same folder reads back.
    SettingsData file_record();
};

} // namespace capsulon
