// The libpulse master volume when the sound server cannot be reached.
#include "fakes/temp_folder.h"
#include "platform/linux/pulse_volume.h"

#include <gtest/gtest.h>

#include <string>

namespace capsulon {
namespace {

const std::string connect_failed = "CoCreateInstance failed: ";

TEST(PulseMasterVolume, NoSoundServerGivesTheConnectStepsErrorWithTheReason) {
    TempFolder folder;
    // The socket path lies in a fresh temporary folder where nothing listens, so the connection
    // fails even on a machine with a running sound server.
    PulseMasterVolume volume("unix:" + (folder.path() / "no-server").string());

    const VolumeReading reading = volume.get_level();
    ASSERT_TRUE(std::holds_alternative<std::string>(reading));
    const std::string& error = std::get<std::string>(reading);
    EXPECT_TRUE(error.starts_with(connect_failed)) << error;
    // Being longer than the prefix shows that some reason follows it, without fixing its wording.
    EXPECT_GT(error.size(), connect_failed.size()) << "the reason is missing: " << error;

    // Setting reports failure as an optional error, not as a variant, but with the same prefix.
    const auto set_error = volume.set_level(0.5F);
    ASSERT_TRUE(set_error.has_value());
    EXPECT_TRUE(set_error->starts_with(connect_failed)) << *set_error;
}

} // namespace
} // namespace capsulon
