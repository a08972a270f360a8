// Building an event's payload, serialising it once and handing it to the sink,
// for the two events the media and privacy watchers send most.
#include "app/event_payloads.h"
#include "app/events.h"
#include "lyrics/lyric_window.h"
#include "platform/event_sink.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// Keeps what the host would turn into a script call for each page, reusing its buffers.
struct KeepingSink final : EventSink {
    std::string last_name;
    std::string last_payload;
    void deliver(const std::string& name, const std::string& payload_json) override {
        last_name = name;
        last_payload = payload_json;
        benchmark::DoNotOptimize(last_payload.data());
    }
};

// One line every ten seconds.
const std::vector<LyricLine>& song_lines() {
    static const std::vector<std::string> texts{
        "作词 : 林夕",
        "作曲 : 陈小霞",
        "想把你写成一首歌 想养一只猫",
        "想要回到每个场景 拨慢每只表",
        "We were running through the rain, laughing at the thunder overhead",
        "我们在小孩和大人的转角 盖一座城堡",
        "我们好好好到疯掉 像找回失散多年双胞",
        "生命再长不过烟火 落下了眼角",
        "(Ooh) the night is young and so are we",
        "",
        "还以为 能到老",
    };
    static const std::vector<LyricLine> lines = [] {
        std::vector<LyricLine> timed;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            timed.push_back({static_cast<std::int64_t>(i) * 10'000, texts[i]});
        }
        return timed;
    }();
    return lines;
}

void BM_EmitLyricUpdateLine(benchmark::State& state) {
    KeepingSink sink;
    const TrackFields track{"陈奕迅 / Eason Chan", "富士山下 (Live at the Hong Kong Coliseum)",
                            259'000, 96'500};
    const std::vector<LyricLine>& lines = song_lines();
    std::size_t current = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The tick sends a new line each time, walking through the song.
        current = (current + 1) % lines.size();
        const std::int64_t position = lines[current].time_ms;
        const auto error =
            emit_json_event(sink, event_name::lyric_update,
                            lyric_update_line(track, lines[current].text,
                                              lyric_lines_to_json(lyric_window(lines, position))));
        benchmark::DoNotOptimize(error);
        bytes += sink.last_payload.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel(std::to_string(sink.last_payload.size()) + " B payload");
}
BENCHMARK(BM_EmitLyricUpdateLine);

void BM_EmitPrivacyUsage(benchmark::State& state) {
    KeepingSink sink;
    bool microphone = false;
    for (auto _ : state) {
        microphone = !microphone;
        const auto error = emit_json_event(sink, event_name::privacy_usage,
                                           privacy_usage_payload(false, microphone));
        benchmark::DoNotOptimize(error);
    }
    state.SetLabel(sink.last_payload);
}
BENCHMARK(BM_EmitPrivacyUsage);

} // namespace
} // namespace capsulon
