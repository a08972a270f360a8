// Which thread a pooled command body waits on: the real commands' lanes, with
// bodies and services that block until the test lets them go.
#include "ai/ai_commands.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/worker_pool.h"
#include "fakes/fake_app_handle.h"
#include "fakes/fake_media_sessions.h"
#include "fakes/recording_key_sender.h"
#include "media/media_commands.h"
#include "platform/master_volume.h"
#include "status/weather_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// Closed until opened; bodies that pass it wait like a call to a silent service.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The sound server: the first change waits at the gate, every change is recorded.
class GatedVolume final : public MasterVolume {
  public:
    explicit GatedVolume(Gate& first_change) : first_change_(first_change) {}

    VolumeReading get_level() override {
        std::lock_guard lock(mutex_);
        return level_;
    }
    std::optional<std::string> set_level(float level) override {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = !started_;
            started_ = true;
        }
        if (first) {
            first_change_.pass();
        }
        std::lock_guard lock(mutex_);
        level_ = level;
        changes_.push_back(level);
        return std::nullopt;
    }
    std::vector<float> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

  private:
    Gate& first_change_;
    std::mutex mutex_;
    bool started_ = false;
    float level_ = 0.0f;
    std::vector<float> changes_;
};

// Dispatches a call and hands back a future for its one answer.
std::future<CommandOutcome> dispatch(const CommandTable& table, const CommandContext& context,
                                     const std::string& name, const std::string& args,
                                     const std::string& window_label) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    PageCall call;
    call.name = name;
    call.raw_args = args;
    call.window_label = window_label;
    EXPECT_TRUE(invoke_handler(table, context, call, [promise](CommandOutcome outcome) {
        promise->set_value(std::move(outcome));
    })) << name;
    return promise->get_future();
}

// Generous: only guards against an answer that never comes, never measures speed.
bool answered(std::future<CommandOutcome>& reply) {
    return reply.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

class CommandLanes : public ::testing::Test {
  protected:
    // The real entries of `names` with `body` in place of theirs, so their lanes are the real ones.
    void add_blocked(const CommandTable& real, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const CommandEntry* entry = real.find(name);
            ASSERT_NE(entry, nullptr) << name;
            CommandEntry blocked = *entry;
            blocked.body = [this](const CommandArgs&) {
                silent_service.pass();
                return reply_null();
            };
            table.add(std::move(blocked));
        }
    }

    Gate silent_service;
    Gate first_volume_change;
    GatedVolume volume{first_volume_change};
    FakeMediaSessions sessions;
    RecordingKeySender keys;
    AppState state;
    FakeAppHandle app;
    CommandTable table;
};

TEST_F(CommandLanes, CommandsWaitingOnSilentServicesDoNotHoldBackAMediaCommand) {
    CommandTable real;
    add_ai_commands(real, AiCommandServices{});
    add_weather_commands(real, WeatherCommandServices{});
    add_blocked(real, {"ai_detect_model_type", "get_weather", "get_location", "search_city"});
    add_media_commands(table, {&sessions, &keys, &volume});

    WorkerPool local(4);
    WorkerPool network(4);
    const CommandContext context{&state, &app, &local, &network};
    std::vector<std::future<CommandOutcome>> waiting;
    // More silent calls, from more pages, than either pool has threads.
    for (const char* label : {"settings", "main"}) {
        for (const char* name : {"ai_detect_model_type", "get_weather", "get_location"}) {
            waiting.push_back(dispatch(table, context, name, "{}", label));
        }
        waiting.push_back(dispatch(table, context, "search_city", R"({"query":"x"})", label));
    }

    auto play_pause = dispatch(table, context, "media_play_pause", "{}", "main");
    auto volume_reading = dispatch(table, context, "media_get_volume", "{}", "main");
    const bool media_answered = answered(play_pause) && answered(volume_reading);
    silent_service.open();
    ASSERT_TRUE(media_answered);
    EXPECT_EQ(play_pause.get(), reply_null());
    EXPECT_EQ(volume_reading.get(), reply_f32(0.0f));
    for (auto& reply : waiting) {
        ASSERT_TRUE(answered(reply));
        EXPECT_EQ(reply.get(), reply_null());
    }
}

TEST_F(CommandLanes, TheLastVolumeOfABurstIsTheOneThatStays) {
    add_media_commands(table, {&sessions, &keys, &volume});
    std::vector<float> sent;
    {
        WorkerPool local(2);
        const CommandContext context{&state, &app, &local, nullptr};
        std::vector<std::future<CommandOutcome>> replies;
        for (int step = 1; step <= 20; ++step) {
            sent.push_back(static_cast<float>(step) / 20.0f);
            replies.push_back(dispatch(table, context, "media_set_volume",
                                       R"({"volume":)" + std::to_string(sent.back()) + "}",
                                       "main"));
        }
        // Another command, sent after the burst: once it has been answered, every
        // change of the burst that was free to run has run.
        auto reading = dispatch(table, context, "media_get_volume", "{}", "main");
        const bool reading_answered = answered(reading);
        first_volume_change.open();
        ASSERT_TRUE(reading_answered);
        for (auto& reply : replies) {
            ASSERT_TRUE(answered(reply));
            EXPECT_EQ(reply.get(), reply_null());
        }
    }
    EXPECT_EQ(volume.changes(), sent);
    EXPECT_EQ(std::get<float>(volume.get_level()), sent.back());
}

} // namespace
} // namespace capsulon
