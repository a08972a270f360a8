/*
 * Reads the settings back through a newly built store, not through `store`.
 */
#include "fakes/saved_settings.h"

namespace capsulon {

SettingsData SavedSettings::file_record() {
    const SettingsStore reader(config, secrets);
    return load_settings_file(reader);
}

} // namespace capsulon
