// A save's in-memory part: snapshot the fourteen persisted fields from the
// shared state and write the file's text (no disk).
#include "app/app_state.h"
#include "links/link_handler.h"
#include "settings/settings_data.h"
#include "settings/settings_json.h"

#include <benchmark/benchmark.h>

namespace capsulon {
namespace {

// Gives the record non-default values, with non-ASCII text and three handlers whose patterns hold
// backslashes, so the written text includes characters that JSON has to escape.
SettingsData configured_settings() {
    SettingsData data;
    data.clipboard_enabled = true;
    data.shortcut_key = "Ctrl+Shift+O";
    data.ai_api_url = "https://api.example.com/v1/chat/completions";
    // The key is 123 bytes long: a 3-byte prefix and 120 filler characters.
    data.ai_api_key = "v1:" + std::string(120, 'k');
    data.ai_model = "deepseek-reasoner";
    data.is_reasoning_model = true;
    data.indicator_color = "#ff8800";
    data.agent_window_size = "large";
    data.link_handlers = {
        {"1", "哔哩哔哩", R"(^https?://(www\.)?bilibili\.com/video/)", "/usr/bin/mpv", true},
        {"2", "YouTube", R"(^https?://(www\.)?youtube\.com/watch)", "/usr/bin/mpv", true},
        {"3", "Docs", R"(^https://docs\.example\.org/)", "/usr/share/applications/x.desktop",
         false},
    };
    data.weather_city = "上海市";
    data.weather_lat = 31.2304;
    data.weather_lon = 121.4737;
    data.auto_start = true;
    return data;
}

void BM_SettingsSnapshotAndFileText(benchmark::State& state) {
    // Built once, outside the timed loop, so that filling the state does not count towards the
    // result.
    const AppState app_state = make_app_state(configured_settings(), 1920.0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const SettingsData record = settings_from_state(app_state);
        const std::string text = settings_file_text(record);
        // Marks the text as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(text.data());
        bytes += text.size();
    }
    // The sum runs over all iterations, as the library expects, so the reported rate is output
    // text per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SettingsSnapshotAndFileText);

} // namespace
} // namespace capsulon
