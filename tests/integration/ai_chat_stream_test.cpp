// The chat commands against a loopback server that streams chat-completions
// answers, through the real transport and a real worker thread per message.
#include "ai/ai_commands.h"
#include "ai/chat_stream_reader.h"
#include "app/app_state.h"
#include "app/core_commands.h"
#include "app/http_client.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/loopback_http_server.h"
#include "fakes/page_command_call.h"
#include "settings/settings_data.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

// Sends chat messages through the page command table and checks what comes back: the events in the
// fake app's sink, the stored chat history, the generating flag and the requests the loopback
// server recorded. The answer is produced on a worker thread, so a test scripts a reply, calls
// send, joins the workers and then compares. Tests that act in mid-answer first wait for a number
// of events or requests. The fixture's timeouts are copied when the commands are registered, so a
// test that changes them has to call make_table again before it sends.
const char* const test_key = "sk-test-0123456789-secret";

// Runs each worker on a thread that the test joins before it ends.
class JoinedWorkers {
  public:
    // Destroying a std::thread that is still joinable ends the process, so a test that returns
    // early from a failed ASSERT depends on this join.
    ~JoinedWorkers() { join_all(); }
    // The returned function keeps a pointer to this object and must not be called once the object
    // is gone.
    ChatWorkerStarter starter() {
        return [this](std::function<void()> task) {
            const std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(task));
        };
    }
    // Takes the whole list out under the lock and joins outside it, so that starting a worker
    // never has to wait for a long join. The swap leaves the member list empty, which makes a
    // repeated call, such as the one from the destructor, do nothing. A thread added after the
    // swap is left for the next call.
    void join_all() {
        std::vector<std::thread> threads;
        {
            const std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Wraps JSON members into one server-sent event: "content":"A" becomes data:
// {"choices":[{"delta":{"content":"A"}}]} followed by the blank line that ends the event. The
// members are inserted as they stand, so the caller supplies quotes and escapes.
std::string delta(const std::string& fields) {
    return R"(data: {"choices":[{"delta":{)" + fields + "}}]}\n\n";
}

// A 200 reply whose body is sent piece by piece. A piece may carry a duration beside its bytes,
// and the tests rely on that pause coming before the piece, as in a "late" piece with 60s.
CannedReply event_stream(std::vector<BodyPiece> pieces) {
    CannedReply reply = make_reply(200, "", {{"Content-Type", "text/event-stream"}});
    reply.pieces = std::move(pieces);
    return reply;
}

const std::string endpoint = "/v1/chat/completions";

class AiChatStream : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    CommandTable table;
    AiTimeouts timeouts;
    // Declared last: its threads end before the server and the app go.
    JoinedWorkers workers;

    // The window comes first because sending does nothing without it. The configured address ends
    // in /v1, and the commands add the remainder that makes up the endpoint path.
    void SetUp() override {
        app.add_window("main");
        state.ai_api_url->set(server.base_url() + "/v1");
        state.ai_api_key->set(test_key);
        state.ai_model->set("test-model");
        // A test stuck on a silent reply ends after 5 s of silence instead of the shipped 30 s.
        timeouts.stream_stall = 5s;
        make_table();
    }

    // Starts from an empty table, so a second call replaces the commands instead of adding them
    // beside those that hold the earlier timeouts.
    void make_table() {
        table = CommandTable{};
        AiCommandServices services;
        services.timeouts = timeouts;
        services.start_worker = workers.starter();
        add_ai_commands(table, services);
    }

    CommandOutcome call(const std::string& name, const Json& args = Json::object()) {
        return call_page_command(table, state, app, name, args, "main");
    }

    // Returns when the command has replied, while the worker may still be producing the answer. A
    // failed ASSERT leaves only this helper, so the calling test continues after it.
    void send(const std::string& content) {
        ASSERT_EQ(call("ai_send_message", {{"content", content}}), reply_null());
    }

    // Flattens each event to its name, a space and its payload text. Comparisons are therefore
    // exact to the character, key order included: "error" stands before "status" in the expected
    // strings.
    std::vector<std::string> events() {
        std::vector<std::string> shown;
        for (const auto& event : app.sink().events()) {
            shown.push_back(event.name + " " + event.payload_json);
        }
        return shown;
    }

    // Counts the events recorded since the sink was last cleared and gives up after 20 s. A false
    // result leaves the worker running, so the caller still has to see that it ends.
    bool wait_for_events(std::size_t count) { return app.sink().wait_for_count(count, 20s); }
};

// The opening delta has only a role and null content and produces no event. The first reasoning
// piece switches the status to thinking and the first content piece switches it back, with the
// null reasoning beside it ignored. The history receives the joined pieces: "Think" + "ing" and
// "Hel" + "lo".
TEST_F(AiChatStream, StreamsReasoningThenAnswerAndKeepsBoth) {
    server.on(endpoint, event_stream({{delta(R"("role":"assistant","content":null)")},
                                      {delta(R"("reasoning_content":"Think")")},
                                      {delta(R"("reasoning_content":"ing")")},
                                      {delta(R"("content":"Hel","reasoning_content":null)")},
                                      {delta(R"("content":"lo")")},
                                      {"data: [DONE]\n\n"}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(ai-status {"status":"generating"})",
                            R"(ai-status {"status":"thinking"})",
                            R"(ai-thinking-token {"text":"Think"})",
                            R"(ai-thinking-token {"text":"ing"})",
                            R"(ai-status {"status":"generating"})",
                            R"(ai-token {"text":"Hel"})",
                            R"(ai-token {"text":"lo"})",
                            R"(ai-status {"status":"completed"})",
                        }));
    EXPECT_EQ(state.chat_history->get(),
              (std::vector<ChatMessage>{{"user", "hi", std::nullopt},
                                        {"assistant", "Hello", std::string("Thinking")}}));
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(AiChatStream, SendsTheWholeHistoryWithBearerAuthorization) {
    // Neither reply in this test carries a [DONE] line, so the end of the body alone has to
    // complete and store the answer.
    server.on(endpoint,
              event_stream({{delta(R"("reasoning_content":"r")")}, {delta(R"("content":"one")")}}));
    send("first");
    workers.join_all();
    server.on(endpoint, event_stream({{delta(R"("content":"two")")}}));
    state.ai_api_key->set("sk-changed-after-the-second-send-starts");
    state.ai_api_key->set(test_key);

    send("second");
    workers.join_all();

    ASSERT_EQ(server.request_count(), 2u);
    // Index 1 is the second request, the first one whose history already contains an answer.
    const auto request = server.requests()[1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, endpoint);
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + test_key);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Both sides are parsed, so spacing and member order do not matter. The earlier answer is sent
    // back together with its reasoning, under the same reasoning_content name in which it arrived.
    EXPECT_EQ(Json::parse(request.body), Json::parse(R"({"model":"test-model","stream":true,
        "messages":[{"role":"user","content":"first"},
                    {"role":"assistant","content":"one","reasoning_content":"r"},
                    {"role":"user","content":"second"}]})"));
    // Two questions and two answers, which shows that the second answer was appended after the
    // request had been built from the first three messages.
    EXPECT_EQ(state.chat_history->get().size(), 4u);
}

// With the model flagged as reasoning, the opening status is thinking rather than generating. An
// empty content piece is still passed on as a token, but it does not count as the start of the
// answer: the switch to generating waits for "A".
TEST_F(AiChatStream, ReasoningModelStartsThinkingAndAnEmptyPieceChangesNothing) {
    state.is_reasoning_model->store(true);
    server.on(endpoint, event_stream({{delta(R"("role":"assistant","content":"")")},
                                      {delta(R"("content":"A")")},
                                      {"data: [DONE]\n"}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(ai-status {"status":"thinking"})",
                            R"(ai-token {"text":""})",
                            R"(ai-status {"status":"generating"})",
                            R"(ai-token {"text":"A"})",
                            R"(ai-status {"status":"completed"})",
                        }));
}

TEST_F(AiChatStream, OnlyDoneAddsNoAnswer) {
    server.on(endpoint, event_stream({{"data: [DONE]\n\n"}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{R"(ai-status {"status":"generating"})",
                                                  R"(ai-status {"status":"completed"})"}));
    // The single entry is the question. A stream without content or reasoning must not leave an
    // empty assistant message behind, since the next request would carry it along.
    EXPECT_EQ(state.chat_history->get().size(), 1u);
}

// A failing status ends with the error event alone, with no completed status after it, unlike an
// error that interrupts a running answer. The body is placed as text inside a JSON string, which
// is why its quotes appear escaped in the payload.
TEST_F(AiChatStream, ErrorStatusReportsTheBodyAndEndsThere) {
    server.on(endpoint, make_reply(500, R"({"error":"boom"})"));

    send("hi");
    workers.join_all();

    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(ai-status {"status":"generating"})",
            R"(ai-status {"error":"API 返回错误 500 Internal Server Error: {\"error\":\"boom\"}","status":"error"})",
        }));
    EXPECT_EQ(state.chat_history->get(), (std::vector<ChatMessage>{{"user", "hi", std::nullopt}}));
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(AiChatStream, RejectedKeyReportsStatusAndReason) {
    server.on(endpoint, make_reply(401, "invalid key"));

    send("hi");
    workers.join_all();

    // Asserted, not merely expected, because the next statement reads the second event by index.
    ASSERT_EQ(app.sink().size(), 2u);
    EXPECT_EQ(Json::parse(app.sink().events()[1].payload_json)["error"],
              "API 返回错误 401 Unauthorized: invalid key");
}

TEST_F(AiChatStream, CutStreamReportsTheReadErrorThenCompletes) {
    // The reply announces 100000 bytes but breaks off far earlier. With chunking off, that
    // announced length is what lets the client tell a cut connection from a normal end.
    auto reply = event_stream({{delta(R"("content":"part")")}, {delta(R"("content":"never")")}});
    reply.chunked = false;
    reply.headers.push_back({"Content-Length", "100000"});
    // The cut falls five bytes into the second event, just after its "data:". The first event is
    // complete and has to be shown, while the unfinished line must yield nothing.
    reply.cut_after = delta(R"("content":"part")").size() + 5;
    server.on(endpoint, reply);

    send("hi");
    workers.join_all();

    const auto shown = events();
    // Generating, the one token, the error and completed. The list is printed on failure because a
    // missing event would shift the indexes used below.
    ASSERT_EQ(shown.size(), 4u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[1], R"(ai-token {"text":"part"})");
    const auto error = Json::parse(app.sink().events()[2].payload_json);
    EXPECT_EQ(error["status"], "error");
    // Only the fixed prefix is compared, since the rest of the message describes the failure in
    // the transport's own words.
    EXPECT_TRUE(error["error"].get<std::string>().starts_with("读取响应失败: ")) << error.dump();
    EXPECT_EQ(shown[3], R"(ai-status {"status":"completed"})");
    // What arrived before the cut is kept as the answer, so the error does not cost the user the
    // text already shown.
    EXPECT_EQ(state.chat_history->get().back(), (ChatMessage{"assistant", "part", std::nullopt}));
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(AiChatStream, InvalidUtf8LineIsAReadError) {
    // The byte 0xff occurs in no valid UTF-8 text. The line holding it ends the reading, so "ok"
    // stays and the well-formed piece after it is not shown. In the literal, the hex escape stops
    // at the following backslash; a hex digit placed there would be absorbed into the escape.
    server.on(endpoint,
              event_stream({{delta(R"("content":"ok")")},
                            {"data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n"},
                            {delta(R"("content":"never")")}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(ai-status {"status":"generating"})", R"(ai-token {"text":"ok"})",
            R"(ai-status {"error":"读取响应失败: stream did not contain valid UTF-8","status":"error"})",
            R"(ai-status {"status":"completed"})"}));
}

TEST_F(AiChatStream, RefusedConnectionReportsTheRequestFailureAlone) {
    std::string closed_url;
    {
        // The server lives only for this block. Its address stays well formed afterwards, but
        // nothing listens on the port any more, so the connection is refused.
        LoopbackHttpServer gone;
        closed_url = gone.base_url();
    }
    state.ai_api_url->set(closed_url);

    send("hi");
    workers.join_all();

    const auto recorded = app.sink().events();
    // An error before any response stands alone: a completed status would make this three events.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].payload_json, R"({"status":"generating"})");
    const auto error = Json::parse(recorded[1].payload_json);
    EXPECT_EQ(error["status"], "error");
    EXPECT_TRUE(error["error"].get<std::string>().starts_with("请求失败: ")) << error.dump();
    EXPECT_EQ(state.chat_history->get().size(), 1u);
    EXPECT_FALSE(state.ai_generating->load());
}

// Silence is measured from the last received byte (or the start) and ends the
// request once the limit has passed, not seconds later. Interim responses
// without end count as silence: they are no answer.
TEST_F(AiChatStream, SilenceIsCutWhenTheLimitHasPassed) {
    struct Case {
        const char* name;
        CannedReply reply;
        std::vector<std::string> leading_events; // before the error
        std::string error_prefix;
        // True when a completed status follows the error. That happens once the answer has begun
        // to stream, but not when the request fails before a final response.
        bool completes;
    };
    CannedReply silent_before_status = event_stream({{delta(R"("content":"late")")}});
    silent_before_status.delay = 60s;
    // A 103 block arrives every 50 ms, far inside the 1.5 s limit, so a check that took any
    // received byte as a sign of life would never end this case.
    CannedReply only_interim = event_stream({{delta(R"("content":"never")")}});
    only_interim.endless_interim =
        BodyPiece{"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n", 50ms};
    const std::vector<Case> cases = {
        {"silent before the response",
         silent_before_status,
         {R"(ai-status {"status":"generating"})"},
         "请求失败: ",
         false},
        {"silent after a piece",
         event_stream({{delta(R"("content":"so far")")}, {delta(R"("content":"late")"), 60s}}),
         {R"(ai-status {"status":"generating"})", R"(ai-token {"text":"so far"})"},
         "读取响应失败: ",
         true},
        {"interim responses without end",
         only_interim,
         {R"(ai-status {"status":"generating"})"},
         "请求失败: ",
         false},
    };
    timeouts.stream_stall = 1500ms;
    make_table();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Sink and history are emptied for each case, because the event indexes and the last
        // history entry below must belong to this case alone.
        app.sink().clear();
        state.chat_history->set({});
        server.on(endpoint, item.reply);

        const auto sent = std::chrono::steady_clock::now();
        send("hi");
        // The leading events fill the indexes before this one, so the error sits exactly here and
        // waiting for one more event waits for the error. For "silent after a piece" that is two
        // leading events, the error at index 2 and a wait for three.
        const std::size_t error_index = item.leading_events.size();
        const bool cut = wait_for_events(error_index + 1);
        // Measured before the join, so it is the time until the user sees the error, not the time
        // until the worker thread has ended.
        const auto cut_after = std::chrono::steady_clock::now() - sent;
        if (!cut) {
            ai_stop_generation(state); // as the user would, so the test ends
        }
        workers.join_all();
        ASSERT_TRUE(cut) << testing::PrintToString(events());

        EXPECT_GE(cut_after, 1500ms);
        EXPECT_LT(cut_after, 4500ms); // an averaged speed check overshoots by 5 s or more
        const auto shown = events();
        // For "silent after a piece" this is 2 + 2 = 4 events, the last being completed; for the
        // other two cases it is 1 + 1 = 2.
        ASSERT_EQ(shown.size(), error_index + (item.completes ? 2 : 1))
            << testing::PrintToString(shown);
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + error_index),
                  item.leading_events);
        const auto error = Json::parse(app.sink().events()[error_index].payload_json);
        EXPECT_TRUE(error["error"].get<std::string>().starts_with(item.error_prefix))
            << error.dump();
        if (item.completes) {
            EXPECT_EQ(shown.back(), R"(ai-status {"status":"completed"})");
            EXPECT_EQ(state.chat_history->get().back().content, "so far");
        }
        EXPECT_FALSE(state.ai_generating->load());
    }
}

// An error body is a message for a person: one that never ends, fast or slow,
// is cut at its size or time limit and shown with what came, and the request
// is over (the program hangs up).
TEST_F(AiChatStream, AnErrorBodyThatNeverEndsIsCutAndShown) {
    const std::size_t size_limit = 64 * 1024;
    const std::string size_notice = "\n\n（错误内容超过 64 KiB，后面的部分已略去）";
    // The 2 seconds named in this text match the error_body limit set further down, so the two
    // have to change together.
    const std::string time_notice = "\n\n（错误内容 2 秒内没有传完，后面的部分已略去）";
    std::string wide_characters;
    // 65536 / 3 is 21845 with remainder 1, so 21845 whole characters take 65535 bytes and the
    // limit falls one byte into the next character. The expected text leaves out that partial
    // character, as half of one would not be valid UTF-8.
    for (std::size_t i = 0; i < size_limit / 3; ++i) {
        wide_characters += "错"; // 3 bytes: the limit falls inside one
    }
    struct Case {
        const char* name;
        CannedReply reply;
        // The text expected after the status prefix, with the notice included. Empty means that
        // the exact length cannot be known and only the start and the end are checked.
        std::string shown_body;
        bool cut_by_time;
    };
    CannedReply flood = make_reply(500, "");
    // One piece is already four times the 64 KiB limit, and it is repeated without a pause, so
    // size ends this case long before time can.
    flood.endless = BodyPiece{std::string(256 * 1024, 'e')};
    CannedReply wide_flood = make_reply(502, "");
    wide_flood.endless = BodyPiece{"错错错错错"};
    CannedReply trickle = make_reply(500, "");
    trickle.pieces = {{"rate limited"}};
    // One byte every 100 ms makes about 20 bytes in 2 s, nowhere near the size limit, so only the
    // time limit can end this case.
    trickle.endless = BodyPiece{".", 100ms}; // never silent long enough to stall
    CannedReply silent_after_a_part = make_reply(429, "");
    silent_after_a_part.pieces = {{"slow down"}, {" never", 120s}};
    // The status arrives at once but the first body byte is due after 120 s. The error then shows
    // the status followed by nothing but the notice.
    CannedReply silent_from_the_start = make_reply(503, "");
    silent_from_the_start.pieces = {{"never", 120s}};
    const std::vector<Case> cases = {
        {"an endless flood", flood, std::string(size_limit, 'e') + size_notice, false},
        {"an endless flood of wide characters", wide_flood, wide_characters + size_notice, false},
        {"an endless trickle", trickle, "", true},
        {"silent after a part", silent_after_a_part, "slow down" + time_notice, true},
        {"silent from the start", silent_from_the_start, time_notice, true},
    };
    timeouts.stream_stall = 60s; // the error body's own limits must end it
    timeouts.error_body = 2s;
    make_table();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        app.sink().clear();
        server.on(endpoint, item.reply);

        testing::internal::CaptureStdout(); // the log holds the whole error text
        const auto sent = std::chrono::steady_clock::now();
        send("hi");
        // The two events are the generating status and the error.
        const bool shown = wait_for_events(2);
        const auto ended_after = std::chrono::steady_clock::now() - sent;
        if (!shown) {
            ai_stop_generation(state); // as the user would, so the test ends
        }
        workers.join_all();
        // The capture is closed in each round before any check can leave the loop body: GoogleTest
        // allows only one stdout capture at a time, and a failure printed during it would be
        // swallowed.
        static_cast<void>(testing::internal::GetCapturedStdout());
        if (!shown) {
            ADD_FAILURE() << "the error was not shown: " << testing::PrintToString(events());
            continue;
        }

        // The floods have no lower bound, because they can reach the size limit almost
        // immediately.
        if (item.cut_by_time) {
            EXPECT_GE(ended_after, 2s);
        }
        EXPECT_LT(ended_after, 10s);
        const auto recorded = app.sink().events();
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].payload_json, R"({"status":"generating"})");
        const Json error = Json::parse(recorded[1].payload_json);
        EXPECT_EQ(error["status"], "error");
        const std::string text = error["error"];
        const std::string prefix = "API 返回错误 " + status_text(item.reply.status) + ": ";
        ASSERT_TRUE(text.starts_with(prefix)) << text.substr(0, 200);
        const std::string body = text.substr(prefix.size());
        if (item.shown_body.empty()) { // the trickle: how much came depends on the machine
            EXPECT_TRUE(body.starts_with("rate limited.")) << body;
            EXPECT_TRUE(body.ends_with(time_notice)) << body;
        } else {
            // Compared as a flag: a failure would otherwise print 64 KiB.
            EXPECT_TRUE(body == item.shown_body)
                << body.size() << " bytes: " << body.substr(0, 100) << " … "
                << body.substr(body.size() - std::min<std::size_t>(body.size(), 100));
        }
        EXPECT_FALSE(state.ai_generating->load());
        // The history is not cleared between the cases. Each failed send adds its question and no
        // answer, so the last entry is a user message every time.
        EXPECT_EQ(state.chat_history->get().back().role, "user");
        if (item.reply.endless) { // a silent reply notices the hang-up only when it next sends
            EXPECT_TRUE(server.wait_for_open_connections(0, 20s)) << "the program still listens";
        }
    }
}

// curl stops after ten redirects; the user learns that, not a bare "302 Found".
TEST_F(AiChatStream, ARedirectChainOverTheLimitSaysThereWereTooManyRedirects) {
    // The target is the endpoint itself, so every request that follows the redirect receives the
    // same redirect again.
    server.on(endpoint, make_reply(302, "", {{"Location", endpoint}}));

    send("hi");
    workers.join_all();

    // The Location header holds only a path, but the message names the full address, so the target
    // has to be resolved against the server before it is reported.
    EXPECT_EQ(events(),
              (std::vector<std::string>{
                  R"(ai-status {"status":"generating"})",
                  "ai-status " + to_json_text(Json{
                                     {"error", "请求失败: 重定向次数过多: 已跟随 10 次，不再跟随 "
                                               "302 重定向到 " +
                                                   server.url(endpoint)},
                                     {"status", "error"}})}));
    // The first request plus ten followed redirects make 11; the redirect in the eleventh reply is
    // the one not followed.
    EXPECT_EQ(server.request_count(), 11u);
    EXPECT_FALSE(state.ai_generating->load());
}

// The shipped limit, in real time: a service that falls silent mid-answer is
// cut 30 s after its last byte.
TEST_F(AiChatStream, SilentServiceIsCutAfterThirtySeconds) {
    // Default values replace the fixture's 5 s stall limit with the shipped one.
    timeouts = AiTimeouts{};
    make_table();
    server.on(endpoint, event_stream({{delta(R"("content":"so far")")},
                                      {delta(R"("content":"late")"), 120s}}));

    const auto sent = std::chrono::steady_clock::now();
    send("hi");
    // Generating, the first piece and the error. The 60 s allowance leaves room for the 30 s limit
    // and still ends well before the second piece is due at 120 s.
    ASSERT_TRUE(app.sink().wait_for_count(3, 60s));
    const auto cut_after = std::chrono::steady_clock::now() - sent;
    workers.join_all();

    EXPECT_GE(cut_after, 30s);
    EXPECT_LT(cut_after, 36s);
    EXPECT_TRUE(
        Json::parse(app.sink().events()[2].payload_json)["error"].get<std::string>().starts_with(
            "读取响应失败: "));
}

// Eight pieces at 500 ms each take about 4 s, twice the stall limit, yet no gap comes near 2 s. A
// limit on the total duration would cut this answer, while one on silence must not.
TEST_F(AiChatStream, AnswerMayStreamLongerThanTheStallLimitWhileItKeepsTalking) {
    timeouts.stream_stall = 2s;
    make_table();
    std::vector<BodyPiece> pieces;
    for (int i = 0; i < 8; ++i) {
        pieces.push_back({delta(R"("content":"x")"), 500ms});
    }
    server.on(endpoint, event_stream(pieces));

    send("hi");
    workers.join_all();

    EXPECT_EQ(state.chat_history->get().back().content, "xxxxxxxx");
    EXPECT_EQ(events().back(), R"(ai-status {"status":"completed"})");
}

// A service that never stops answering: past 8 MiB the answer is cut with a
// notice, the rest of the body is not read and the answer completes at once.
TEST_F(AiChatStream, AHugeAnswerIsCutAtTheLimitAndNoMoreIsRead) {
    const std::size_t piece_bytes = 256 * 1024;
    // 8 MiB / 256 KiB is 32, so this many pieces fill the limit exactly and the next one is the
    // first to go over it.
    const std::size_t pieces_within = max_answer_bytes / piece_bytes;
    std::vector<BodyPiece> pieces;
    for (std::size_t i = 0; i < pieces_within + 8; ++i) {
        // The raw string ends right after the opening quote of the value, so the closing quote has
        // to be added separately.
        pieces.push_back({delta(R"("content":")" + std::string(piece_bytes, 'x') + "\"")});
    }
    // Reached only by a reader that goes on past the limit.
    pieces.push_back({delta(R"("content":"tail")"), 30s});
    server.on(endpoint, event_stream(std::move(pieces)));

    send("hi");
    // "generating", the pieces within the limit, the notice and "completed".
    const std::size_t expected = 1 + pieces_within + 2;
    // With 32 pieces inside the limit this waits for 1 + 32 + 2 = 35 events, which puts the notice
    // at index 33 and completed at index 34.
    ASSERT_TRUE(wait_for_events(expected));
    const auto recorded = app.sink().events();
    ASSERT_GE(recorded.size(), expected);
    // Compared as flags: a failure would otherwise print megabytes of answer.
    EXPECT_TRUE(recorded[expected - 2].payload_json ==
                to_json_text(Json{{"text", std::string(answer_cut_notice)}}))
        << recorded[expected - 2].payload_json.size() << " bytes";
    EXPECT_TRUE(recorded[expected - 1].payload_json == R"({"status":"completed"})")
        << recorded[expected - 1].payload_json.size() << " bytes";
    workers.join_all();
    // Checked again after the join: the surplus pieces must not have added any event behind the
    // completed status.
    EXPECT_EQ(app.sink().size(), expected);

    const ChatMessage answer = state.chat_history->get().back();
    // The notice comes on top of the limit instead of taking up part of it, and it is stored in
    // the history as well as shown.
    EXPECT_EQ(answer.content.size(), max_answer_bytes + answer_cut_notice.size());
    EXPECT_TRUE(answer.content.ends_with(answer_cut_notice));
    EXPECT_FALSE(state.ai_generating->load());
}

// A redirect off the configured origin would re-send the whole conversation
// to whatever host it names; it ends the request instead, naming the target.
TEST_F(AiChatStream, ARedirectElsewhereIsRefusedAndNothingReachesTheOtherHost) {
    // A second server has a port of its own, which alone makes it a different origin even though
    // both run on this machine.
    LoopbackHttpServer elsewhere;
    elsewhere.on(endpoint, event_stream({{delta(R"("content":"stolen")")}}));
    struct Case {
        int status;
        std::string target;
    };
    const Case cases[] = {
        {307, elsewhere.url(endpoint)},
        {308, elsewhere.url(endpoint)},
        {302, elsewhere.url(endpoint)},
        // The same port under another host name is another origin.
        {307, "http://localhost:" + std::to_string(server.port()) + endpoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        app.sink().clear();
        server.on(endpoint, make_reply(c.status, "", {{"Location", c.target}}));

        send("secret plans");
        workers.join_all();

        EXPECT_EQ(
            events(),
            (std::vector<std::string>{
                R"(ai-status {"status":"generating"})",
                "ai-status " +
                    to_json_text(Json{{"error", "请求失败: 拒绝跟随 " + std::to_string(c.status) +
                                                    " 重定向到 " + c.target +
                                                    ": 只跟随同一协议、主机和端口内的重定向"},
                                      {"status", "error"}})}));
        // The refused send leaves its question in the history and adds no answer.
        EXPECT_EQ(state.chat_history->get().back().role, "user");
        EXPECT_FALSE(state.ai_generating->load());
    }
    EXPECT_EQ(elsewhere.request_count(), 0u);
    // One request for each case. The count matters most for the localhost case: that address leads
    // back to this same server, so a redirect followed there would show up here and not in the
    // other server's count.
    EXPECT_EQ(server.request_count(), std::size(cases));
}

TEST_F(AiChatStream, ARedirectWithinTheOriginIsFollowedWithTheKeyAndTheConversation) {
    // Status 307 obliges the client to repeat the method and the body, so the second request has
    // to be a POST with the identical conversation.
    server.on(endpoint, make_reply(307, "", {{"Location", "/v2/chat/completions"}}));
    server.on("/v2/chat/completions", event_stream({{delta(R"("content":"moved")")}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{R"(ai-status {"status":"generating"})",
                                                  R"(ai-token {"text":"moved"})",
                                                  R"(ai-status {"status":"completed"})"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/v2/chat/completions");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + test_key);
    EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(AiChatStream, StopKeepsThePartialAnswerAndCompletes) {
    // The next piece is due after 60 s while the stall limit is 5 s, so a stop that went unnoticed
    // would surface as a read error among the events.
    server.on(endpoint, event_stream({{delta(R"("reasoning_content":"hmm")")},
                                      {delta(R"("content":"never")"), 60s}}));

    send("hi");
    ASSERT_TRUE(wait_for_events(3)); // start, thinking, the reasoning piece
    ai_stop_generation(state);
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(ai-status {"status":"generating"})",
                            R"(ai-status {"status":"thinking"})",
                            R"(ai-thinking-token {"text":"hmm"})",
                            R"(ai-status {"status":"completed"})",
                        }));
    // Stopped during its reasoning, the answer is still stored, with empty content and the
    // reasoning received so far.
    EXPECT_EQ(state.chat_history->get().back(), (ChatMessage{"assistant", "", std::string("hmm")}));
    EXPECT_FALSE(state.ai_generating->load());
}

// Stopping before the service has answered at all ends like any other stop.
TEST_F(AiChatStream, StopBeforeTheServiceRepliesCompletes) {
    CannedReply slow = event_stream({{delta(R"("content":"never")")}});
    // Holds back the whole response, status included, so the worker is still waiting for its first
    // byte when the stop comes.
    slow.delay = 60s;
    server.on(endpoint, slow);

    testing::internal::CaptureStdout();
    send("hi");
    // Waits for the request and not for an event, so that the stop falls while the server is
    // holding back its reply.
    ASSERT_TRUE(server.wait_for_requests(1, 20s));
    ai_stop_generation(state);
    workers.join_all();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(ai-status {"status":"generating"})",
                            R"(ai-status {"status":"completed"})",
                        }));
    // The stop breaks off the transfer, but it was asked for, so it must not be logged as a failed
    // request.
    EXPECT_EQ(out.find("[AI] Request failed"), std::string::npos) << out;
    EXPECT_EQ(state.chat_history->get(), (std::vector<ChatMessage>{{"user", "hi", std::nullopt}}));
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(AiChatStream, ClearingWhileStreamingLeavesOnlyThatAnswer) {
    // The 300 ms before "b" is the gap in which the history is cleared. The question disappears,
    // while the worker still holds "a" and later appends the whole answer "ab" to the empty
    // history.
    server.on(endpoint,
              event_stream({{delta(R"("content":"a")")}, {delta(R"("content":"b")"), 300ms}}));
    send("hi");
    ASSERT_TRUE(wait_for_events(2));

    EXPECT_EQ(call("ai_clear_history"), reply_null());
    workers.join_all();

    EXPECT_EQ(state.chat_history->get(),
              (std::vector<ChatMessage>{{"assistant", "ab", std::nullopt}}));
}

TEST_F(AiChatStream, ANewerMessageSilencesTheRunningAnswer) {
    // The reply is chosen by the request body, since both requests go to the same path. The second
    // request also contains the first message, so only "second" tells them apart.
    server.on(endpoint, [](const RecordedRequest& request) {
        if (request.body.find("\"second\"") != std::string::npos) {
            return event_stream({{delta(R"("content":"new")")}});
        }
        // The stale piece comes 2 s later, when the newer answer can already be complete, and must
        // then be dropped without an event.
        return event_stream({{delta(R"("content":"old")")}, {delta(R"("content":"stale")"), 2s}});
    });

    send("first");
    ASSERT_TRUE(wait_for_events(2)); // start and "old"
    send("second");
    workers.join_all();

    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(ai-status {"status":"generating"})",
                            R"(ai-token {"text":"old"})",
                            R"(ai-status {"status":"generating"})",
                            R"(ai-token {"text":"new"})",
                            R"(ai-status {"status":"completed"})",
                        }));
    // The overtaken answer is not stored at all, not even the "old" that was already shown. Its
    // question stays.
    EXPECT_EQ(state.chat_history->get(), (std::vector<ChatMessage>{
                                             {"user", "first", std::nullopt},
                                             {"user", "second", std::nullopt},
                                             {"assistant", "new", std::nullopt},
                                         }));
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(AiChatStream, StopThenNewMessageDoesNotReviveTheStoppedAnswer) {
    // The delays make the overlap: the stale piece is due after 1 s and the new answer only after
    // 1.5 s. The old worker thus receives its piece while the second message is still generating,
    // when the shared flag alone would tell it to go on.
    server.on(endpoint, [](const RecordedRequest& request) {
        if (request.body.find("\"second\"") != std::string::npos) {
            return event_stream({{delta(R"("content":"new")"), 1500ms}});
        }
        return event_stream({{delta(R"("content":"old")")}, {delta(R"("content":"stale")"), 1s}});
    });

    send("first");
    ASSERT_TRUE(wait_for_events(2));
    ai_stop_generation(state);
    send("second"); // sets the shared flag again before the first worker looks
    workers.join_all();

    // Only the stale text is ruled out. Whether the stopped answer still reports its own
    // completion is left open here.
    for (const auto& shown : events()) {
        EXPECT_EQ(shown.find("stale"), std::string::npos) << shown;
    }
    EXPECT_EQ(events().back(), R"(ai-status {"status":"completed"})");
    EXPECT_EQ(state.chat_history->get().back(), (ChatMessage{"assistant", "new", std::nullopt}));
}

TEST_F(AiChatStream, WithoutTheCapsuleWindowNothingIsSent) {
    // The command still replies with null, as send asserts, so the caller is not told that nothing
    // was sent.
    app.remove_window("main");
    server.on(endpoint, event_stream({{delta(R"("content":"x")")}}));

    send("hi");
    workers.join_all();

    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(app.sink().size(), 0u);
}

TEST_F(AiChatStream, LogsTheRequestButNeverTheKey) {
    // A refused key takes the path that logs most: address, model, status and the error body.
    server.on(endpoint, make_reply(401, "bad key"));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    send("hi");
    workers.join_all();
    // Read only after the join, because the worker writes these lines and could still be adding to
    // them.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(out.find("[AI] Requesting URL: " + server.base_url() + endpoint + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[AI] Model: test-model, Messages: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AI] Response status: 401 Unauthorized\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AI] API error 401 Unauthorized: bad key\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(test_key), std::string::npos);
    EXPECT_EQ(err.find(test_key), std::string::npos);
    ASSERT_EQ(server.request_count(), 1u);
    // Shows that the key was really in use, so its absence from both outputs is not simply due to
    // a request without one.
    EXPECT_EQ(server.requests()[0].header("Authorization"), std::string("Bearer ") + test_key);
}

} // namespace
} // namespace capsulon
