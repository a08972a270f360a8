/*
 * Sends page calls through invoke_handler against a table of fake commands and checks the single
 * answer that comes back. A call is matched by name, its arguments are read from the page's JSON,
 * and the body then runs on the calling thread or on a worker pool. The bodies write what they
 * were given into a shared Received record, so a test can check both the reply and whether the
 * body ran. Errors travel as JSON strings with ok set to false, and an unknown name gives no reply
 * at all. The last tests cover the pool, the command table and the reply builders on their own.
 */
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/worker_pool.h"
#include "fakes/fake_app_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace capsulon {
namespace {

// Fake commands shaped like real ones; each body records what it was given.
struct Received {
    // Worker commands call note() from pool threads, so the record is written under this lock.
    std::mutex mutex;
    int runs = 0;
    std::vector<std::string> log;
    // Thread of the latest body that ran, compared with the test's own thread to see where a
    // command was executed.
    std::thread::id thread;

    void note(std::string entry) {
        std::lock_guard lock(mutex);
        ++runs;
        log.push_back(std::move(entry));
        thread = std::this_thread::get_id();
    }
};

// The quotes keep an empty text, or a text reading none, apart from an absent value.
std::string describe(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "none";
}
std::string describe(const std::optional<double>& value) {
    // std::to_string writes six decimals, which is why 39 appears as 39.000000 in the expected
    // logs.
    return value ? std::to_string(*value) : "none";
}
std::string describe(const std::optional<bool>& value) {
    return value ? (*value ? "true" : "false") : "none";
}

// The bodies capture the record by reference, so it has to outlive the table. Each entry gives the
// name, the arguments to read, the thread to run on, whether the command is limited to the
// settings window, and the body.
CommandTable fake_table(Received& received) {
    CommandTable table;
    table.add({"media_seek",
               {arg::i64("positionMs")},
               CommandThread::ui,
               false,
               [&](const CommandArgs& a) {
                   received.note("seek " + std::to_string(a.i64("positionMs")));
                   return reply_null();
               }});
    // Moves the window relative to where it is now, so a test can work out the new position from
    // the starting bounds and the two offsets.
    table.add({"drag_move",
               {arg::window(), arg::i32("dx"), arg::i32("dy")},
               CommandThread::ui,
               false,
               [&](const CommandArgs& a) {
                   auto window = a.window();
                   const auto bounds = window->bounds().value();
                   window->set_position(bounds.x + a.i32("dx"), bounds.y + a.i32("dy"));
                   received.note("drag " + window->label());
                   return reply_null();
               }});
    table.add({"sync_window_height",
               {arg::window(), arg::state(), arg::f64("height")},
               CommandThread::ui,
               false,
               [&](const CommandArgs& a) {
                   received.note("height " + std::to_string(a.f64("height")));
                   return reply_null();
               }});
    // The true here limits the command to the settings window; the other entries pass false.
    table.add({"install_betterncm_support",
               {arg::optional_text("installRoot")},
               CommandThread::worker,
               true,
               [&](const CommandArgs& a) {
                   received.note("root " + describe(a.optional_text("installRoot")));
                   return reply_json(
                       Json{{"runtime_patched", false}, {"root", "r"}, {"archive_patched", true}});
               }});
    table.add({"save_settings",
               {arg::app(), arg::state(), arg::boolean("clipboardEnabled"),
                arg::optional_text("weatherCity"), arg::optional_f64("weatherLat"),
                arg::optional_boolean("autoStart")},
               CommandThread::ui,
               false,
               [&](const CommandArgs& a) {
                   received.note("settings " + describe(a.optional_text("weatherCity")) + " " +
                                 describe(a.optional_f64("weatherLat")) + " " +
                                 describe(a.optional_boolean("autoStart")));
                   return reply_null();
               }});
    table.add({"get_settings", {arg::state()}, CommandThread::ui, false, [&](const CommandArgs& a) {
                   received.note("get_settings");
                   return reply_json(Json{{"weather_lon", a.state().weather_lon->get()},
                                          {"agent_window_size", "medium"}});
               }});
    table.add({"media_get_volume", {}, CommandThread::worker, false, [&](const CommandArgs&) {
                   received.note("volume");
                   return reply_f32(0.5f);
               }});
    // Answers with the same error whatever the query is, so tests of this command look at the log
    // to learn which text arrived.
    table.add({"search_city",
               {arg::text("query")},
               CommandThread::worker,
               false,
               [&](const CommandArgs& a) {
                   received.note("search " + a.text("query"));
                   return reply_error("请求失败: \"timeout\"");
               }});
    table.add({"throws", {}, CommandThread::ui, false, [&](const CommandArgs&) -> CommandOutcome {
                   throw std::runtime_error("body fault");
               }});
    return table;
}

// Keeps one table, state and app per test. The default context has no worker pool, and worker
// commands must still answer then; tests that care about threads pass a context with a pool.
class Dispatcher : public ::testing::Test {
  protected:
    // Dispatches one call and returns its single answer (or nullopt when declined).
    std::optional<CommandOutcome> call(const PageCall& page_call,
                                       std::optional<CommandContext> context = std::nullopt) {
        // The promise and the counter are shared with the callback, because a worker may reply
        // after this function has given up waiting and returned. Locals captured by reference
        // would be gone by then.
        auto promise = std::make_shared<std::promise<CommandOutcome>>();
        auto replies = std::make_shared<std::atomic<int>>(0);
        const bool handled =
            invoke_handler(table, context.value_or(CommandContext{&state, &app, nullptr}),
                           page_call, [promise, replies](CommandOutcome outcome) {
                               // Only the first reply fills the promise, since setting it twice
                               // would throw inside the callback. Further replies are just counted
                               // and show up in the check below.
                               if (replies->fetch_add(1) == 0) {
                                   promise->set_value(std::move(outcome));
                               }
                           });
        // A declined call must leave the callback untouched, so that whoever takes over the call
        // can answer it without a second reply.
        if (!handled) {
            EXPECT_EQ(replies->load(), 0);
            return std::nullopt;
        }
        auto future = promise->get_future();
        // Generous: only guards against a missing reply, never measures speed.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no reply";
            return std::nullopt;
        }
        auto outcome = future.get();
        EXPECT_EQ(replies->load(), 1);
        return outcome;
    }

    static PageCall raw(std::string name, std::string args, std::string label = "main") {
        PageCall c;
        c.name = std::move(name);
        c.raw_args = std::move(args);
        c.window_label = std::move(label);
        return c;
    }

    // An error reply is the text encoded as a JSON string, so quotes inside the message are
    // escaped the same way on both sides of a comparison.
    static CommandOutcome rejected(const std::string& text) {
        return {false, to_json_text(Json(text))};
    }

    // The order of these members matters: the table is built from the record, and the main window
    // is added to the app, so each must come after what it uses.
    Received received;
    CommandTable table = fake_table(received);
    AppState state;
    FakeAppHandle app;
    std::shared_ptr<FakeWindow> main_window = app.add_window("main", {790, 0, 340, 84});
};

// Half of a surrogate pair has no UTF-8 form, so it becomes U+FFFD, the bytes EF BF BD, instead of
// failing the call. In the second query only the stray first half is replaced; the complete pair
// after it arrives as the four bytes of the emoji.
TEST_F(Dispatcher, AnArgumentHoldingHalfAnEmojiArrivesWithTheReplacementCharacter) {
    // What JSON.stringify writes for "😀".slice(0, 1) and "😀".slice(1).
    EXPECT_EQ(call(raw("search_city", R"({"query":"a\ud83d"})")),
              rejected("请求失败: \"timeout\""));
    EXPECT_EQ(call(raw("search_city", R"({"query":"\ude00\ud83d\ude00"})")),
              rejected("请求失败: \"timeout\""));
    EXPECT_EQ(received.log, (std::vector<std::string>{"search a\xEF\xBF\xBD",
                                                      "search \xEF\xBF\xBD\xF0\x9F\x98\x80"}));
}

// A stray space or a capital letter makes a different name, and so does a prefix of a real one.
// None of these calls is handled, so no body runs.
TEST_F(Dispatcher, NamesMatchWholeAndCaseSensitive) {
    for (const char* name : {"Media_seek", "media_seek ", " media_seek", "media", "plugin:x|y"}) {
        EXPECT_FALSE(call(raw(name, R"({"positionMs":1})")).has_value()) << name;
    }
    EXPECT_EQ(received.runs, 0);
    // The name is put into the message untouched, so its trailing space gives two spaces before
    // "not found".
    EXPECT_EQ(command_not_found_text("media_seek "), "Command media_seek  not found");
}

// 1500.0 is refused although its value is whole, and the message repeats the number as the page
// wrote it. The key must match exactly too: position_ms is not taken for positionMs.
TEST_F(Dispatcher, IntegerArgumentAcceptsOnlyIntegerForms) {
    EXPECT_EQ(call(raw("media_seek", R"({"positionMs":1500})")), reply_null());
    EXPECT_EQ(received.log, std::vector<std::string>{"seek 1500"});

    EXPECT_EQ(call(raw("media_seek", R"({"positionMs":1500.0})")),
              rejected("invalid args `positionMs` for command `media_seek`: invalid type: "
                       "floating point `1500.0`, expected i64"));
    EXPECT_EQ(call(raw("media_seek", R"({"positionMs":1.5})")),
              rejected("invalid args `positionMs` for command `media_seek`: invalid type: "
                       "floating point `1.5`, expected i64"));
    EXPECT_EQ(call(raw("media_seek", R"({"position_ms":1500})")),
              rejected("invalid args `positionMs` for command `media_seek`: command media_seek "
                       "missing required key positionMs"));
    // Only the first call got as far as the body; the three bad ones ended while their arguments
    // were read.
    EXPECT_EQ(received.runs, 1);
}

// Arguments are read before the body starts, so a valid dx with a missing dy must not move the
// window halfway. The error names the argument that failed, dx or dy.
TEST_F(Dispatcher, FirstFailingArgumentEndsTheCallAndTheWindowStays) {
    EXPECT_EQ(call(raw("drag_move", R"({"dx":3})")),
              rejected("invalid args `dy` for command `drag_move`: command drag_move missing "
                       "required key dy"));
    EXPECT_EQ(call(raw("drag_move", R"({"dx":2.5,"dy":1})")),
              rejected("invalid args `dx` for command `drag_move`: invalid type: floating "
                       "point `2.5`, expected i32"));
    EXPECT_TRUE(main_window->changes().empty());
    EXPECT_EQ(received.runs, 0);

    EXPECT_EQ(call(raw("drag_move", R"({"dx":-10,"dy":4})")), reply_null());
    // The window starts at 790, 0, so offsets of -10 and 4 put it at 780, 4.
    EXPECT_EQ(main_window->bounds()->x, 780);
    EXPECT_EQ(main_window->bounds()->y, 4);
}

// The page does not name a window in its arguments; the label that comes with the call decides.
// Dragging from settings leaves main alone, and a label without a window is rejected with a text
// that lacks the usual "invalid args" prefix.
TEST_F(Dispatcher, WindowIsTheCallersOwn) {
    auto settings = app.add_window("settings", {0, 0, 1000, 600});
    EXPECT_EQ(call(raw("drag_move", R"({"dx":1,"dy":1})", "settings")), reply_null());
    EXPECT_EQ(received.log.back(), "drag settings");
    EXPECT_EQ(settings->changes().size(), 1u);
    EXPECT_TRUE(main_window->changes().empty());

    EXPECT_EQ(call(raw("drag_move", R"({"dx":1,"dy":1})", "gone")),
              rejected(window_not_own_text()));
}

// JSON writes 84 without a decimal point, yet a float argument has to accept it. The opposite
// direction is refused, as the integer test shows.
TEST_F(Dispatcher, WholeNumberReachesAFloatArgumentAsDouble) {
    EXPECT_EQ(call(raw("sync_window_height", R"({"height":84})")), reply_null());
    EXPECT_EQ(received.log.back(), "height 84.000000");
}

// A null state in the context means setup has not finished. The reply is the bare message, without
// the argument and command wrapped around it, and the body must not run because it would read the
// state.
TEST_F(Dispatcher, StateBeforeSetupIsRejectedUnwrapped) {
    const auto outcome = call(raw("get_settings", "{}"), CommandContext{nullptr, &app, nullptr});
    EXPECT_EQ(outcome, rejected(state_not_registered_text("state", "get_settings")));
    EXPECT_EQ(received.runs, 0);
}

// The command takes only the state, so the page's text is never needed and even broken JSON must
// not fail the call. Five texts and one bytes payload make six runs.
TEST_F(Dispatcher, CommandWithoutPageArgumentsIgnoresWhatThePageSends) {
    for (const char* args : {"[1,2]", R"({"x":1})", "\"junk\"", "not json", ""}) {
        EXPECT_TRUE(call(raw("get_settings", args)).value().ok) << args;
    }
    PageCall bytes = raw("get_settings", "");
    bytes.bytes_payload = true;
    EXPECT_TRUE(call(bytes).value().ok);
    EXPECT_EQ(received.runs, 6);
}

// A missing key and an explicit null both give none, while a value of the wrong type is still an
// error: the text "39" is not turned into a number.
TEST_F(Dispatcher, OptionalArgumentsAbsentOrNullAreNone) {
    EXPECT_EQ(call(raw("save_settings", R"({"clipboardEnabled":true})")), reply_null());
    EXPECT_EQ(received.log.back(), "settings none none none");
    EXPECT_EQ(
        call(raw(
            "save_settings",
            R"({"clipboardEnabled":true,"weatherCity":"北京","weatherLat":39,"autoStart":null})")),
        reply_null());
    EXPECT_EQ(received.log.back(), "settings \"北京\" 39.000000 none");
    EXPECT_EQ(call(raw("save_settings", R"({"clipboardEnabled":true,"weatherLat":"39"})")),
              rejected("invalid args `weatherLat` for command `save_settings`: invalid type: "
                       "string \"39\", expected f64"));
}

// A call may carry its arguments already parsed, with the raw text left empty. The negative value
// passes through, as the dispatcher checks the type and leaves the meaning to the body.
TEST_F(Dispatcher, ParsedJsonArgumentsWorkWithoutRawText) {
    PageCall page_call;
    page_call.name = "media_seek";
    page_call.args = Json{{"positionMs", -5}};
    EXPECT_EQ(call(page_call), reply_null());
    EXPECT_EQ(received.log.back(), "seek -5");
}

// A bytes payload has no keys to look up, so a command that needs one is rejected with a message
// that says so, not with the one for a missing key.
TEST_F(Dispatcher, BytesPayloadRejectsPageArguments) {
    PageCall page_call = raw("media_seek", "");
    page_call.bytes_payload = true;
    EXPECT_EQ(call(page_call),
              rejected("invalid args `positionMs` for command `media_seek`: command media_seek "
                       "expected a value for key positionMs but the IPC call used a bytes "
                       "payload"));
}

// The limit goes by the caller's label. No settings window was added to the app here, and the
// second call still succeeds because this command does not ask for its window.
TEST_F(Dispatcher, SettingsOnlyCommandIsRefusedFromMain) {
    EXPECT_EQ(call(raw("install_betterncm_support", "{}", "main")),
              rejected("命令 install_betterncm_support 只能在设置窗口中调用"));
    EXPECT_EQ(received.runs, 0);
    const auto outcome = call(raw("install_betterncm_support", "{}", "settings"));
    EXPECT_EQ(
        outcome,
        (CommandOutcome{true, R"({"archive_patched":true,"root":"r","runtime_patched":false})"}));
    EXPECT_EQ(received.log.back(), "root none");
}

// The thread is read without the lock once the reply is in: the body notes it before answering,
// and waiting on the future orders that write before this read.
TEST_F(Dispatcher, WorkerBodiesRunOffTheCallingThreadAndReplyOnce) {
    Received* seen = &received;
    {
        WorkerPool pool(2);
        const CommandContext context{&state, &app, &pool};
        EXPECT_EQ(call(raw("media_get_volume", "{}"), context), (CommandOutcome{true, "0.5"}));
        EXPECT_NE(seen->thread, std::this_thread::get_id());
        EXPECT_EQ(call(raw("search_city", R"({"query":"x"})"), context),
                  rejected("请求失败: \"timeout\""));
        // A ui body stays on the calling thread even with a pool.
        EXPECT_EQ(call(raw("media_seek", R"({"positionMs":1})"), context), reply_null());
        EXPECT_EQ(seen->thread, std::this_thread::get_id());
    }
}

// A number where text is expected ends the call before the body runs, so the worker command leaves
// no entry in the record.
TEST_F(Dispatcher, ArgumentFailureOfAWorkerCommandIsAnsweredAtOnce) {
    WorkerPool pool(1);
    EXPECT_EQ(call(raw("search_city", R"({"query":1})"), CommandContext{&state, &app, &pool}),
              rejected("invalid args `query` for command `search_city`: invalid type: integer "
                       "`1`, expected a string"));
    EXPECT_EQ(received.runs, 0);
}

// JSON has no way to write NaN, so it becomes null and the reply stays valid. The keys come out in
// alphabetical order although the body lists weather_lon first.
TEST_F(Dispatcher, ReplyJsonHasSortedKeysAndNonFiniteAsNull) {
    state.weather_lon->set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(call(raw("get_settings", "{}")),
              (CommandOutcome{true, R"({"agent_window_size":"medium","weather_lon":null})"}));
}

// An exception from a body is turned into an error reply with its message. If it escaped instead,
// the page would wait for an answer that never comes.
TEST_F(Dispatcher, ThrowingBodyStillAnswersOnce) {
    EXPECT_EQ(call(raw("throws", "{}")), rejected("body fault"));
}

// Leaving the inner block destroys the pool, which must finish the jobs still waiting before it
// joins its two threads. The counter is declared outside the block because jobs can still be using
// it during that time.
TEST(WorkerPoolTest, RunsQueuedJobsBeforeJoining) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 50; ++i) {
            pool.submit([&done] { done.fetch_add(1); });
        }
    }
    EXPECT_EQ(done.load(), 50);
}

// Both mistakes are caught when the table is built, not when a page first calls the command. The
// failed attempt to add a second "a" leaves the first one in place.
TEST(CommandTableTest, RejectsRepeatedNamesAndMissingBodies) {
    CommandTable table;
    table.add({"a", {}, CommandThread::ui, false, [](const CommandArgs&) { return reply_null(); }});
    EXPECT_THROW(
        table.add(
            {"a", {}, CommandThread::ui, false, [](const CommandArgs&) { return reply_null(); }}),
        std::logic_error);
    EXPECT_THROW(table.add({"b", {}, CommandThread::ui, false, nullptr}), std::logic_error);
    EXPECT_NE(table.find("a"), nullptr);
    EXPECT_EQ(table.find("A"), nullptr);
}

struct ReplyCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    CommandOutcome outcome;
    CommandOutcome expected;
};

class ReplyKinds : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyKinds, WriteCompactJson) {
    EXPECT_EQ(GetParam().outcome, GetParam().expected);
}

// A float is written in the shortest form that fits its own precision: 0.7f widened to double
// would print as about 0.69999999, but the reply says 0.7. reply_json sorts its keys, while
// reply_record keeps the order given, here desc, temp, city. A byte that is not UTF-8 in an error
// text is replaced by U+FFFD, so the reply can still be encoded.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyKinds,
    ::testing::Values(
        ReplyCase{"null", reply_null(), {true, "null"}},
        ReplyCase{"true", reply_bool(true), {true, "true"}},
        ReplyCase{"false", reply_bool(false), {true, "false"}},
        ReplyCase{"f32_half", reply_f32(0.5f), {true, "0.5"}},
        ReplyCase{"f32_shortest", reply_f32(0.7f), {true, "0.7"}},
        ReplyCase{"f32_whole", reply_f32(1.0f), {true, "1"}},
        ReplyCase{"f32_nan", reply_f32(std::numeric_limits<float>::quiet_NaN()), {true, "null"}},
        ReplyCase{"f32_inf", reply_f32(std::numeric_limits<float>::infinity()), {true, "null"}},
        ReplyCase{"texts",
                  reply_text_list({"https://a.example/", "b\"c"}),
                  {true, R"(["https://a.example/","b\"c"])"}},
        ReplyCase{"empty_texts", reply_text_list({}), {true, "[]"}},
        ReplyCase{"json_sorted",
                  reply_json(Json{{"z", 1}, {"a", Json::array({1.5, nullptr})}, {"m", "x"}}),
                  {true, R"({"a":[1.5,null],"m":"x","z":1})"}},
        ReplyCase{"record_ordered",
                  reply_record(OrderedJson{{"desc", "晴"}, {"temp", 21}, {"city", ""}}),
                  {true, R"({"desc":"晴","temp":21,"city":""})"}},
        ReplyCase{"record_absent", reply_record(OrderedJson(nullptr)), {true, "null"}},
        ReplyCase{"error", reply_error("HTTP 404 Not Found"), {false, R"("HTTP 404 Not Found")"}},
        ReplyCase{
            "error_bad_utf8", reply_error("bad \xff byte"), {false, "\"bad \xEF\xBF\xBD byte\""}},
        ReplyCase{"null_or_error_ok", reply_null_or_error(std::nullopt), {true, "null"}},
        ReplyCase{"null_or_error_err",
                  reply_null_or_error("应用路径必须是绝对路径"),
                  {false, R"("应用路径必须是绝对路径")"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace capsulon
