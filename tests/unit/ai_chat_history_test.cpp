/*
 * Checks the forty-entry limit of the chat history, both through append_chat_message and through
 * ai_send_message, as well as the JSON form of messages and the gate that turns away outdated
 * requests. The send test passes a starter that only counts, so no worker runs and the history
 * receives nothing but user messages.
 */
#include "ai/ai_commands.h"
#include "ai/chat_history.h"
#include "ai/chat_request_gate.h"
#include "app/app_state.h"
#include "fakes/fake_app_handle.h"
#include "settings/settings_data.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

ChatMessage user(std::string text) {
    return {"user", std::move(text), std::nullopt};
}

TEST(ChatHistory, KeepsTheNewestFortyEntries) {
    std::vector<ChatMessage> history;
    for (int i = 1; i <= 40; ++i) {
        append_chat_message(history, user(std::to_string(i)));
    }
    ASSERT_EQ(history.size(), 40u);
    EXPECT_EQ(history.front().content, "1");

    append_chat_message(history, user("41"));
    append_chat_message(history, {"assistant", "answer", "why"});

    ASSERT_EQ(history.size(), 40u);
    // 42 messages went in, so "1" and "2" were dropped from the front; "41" is now next to last,
    // at index 38.
    EXPECT_EQ(history.front().content, "3");
    EXPECT_EQ(history[38].content, "41");
    EXPECT_EQ(history.back(), (ChatMessage{"assistant", "answer", "why"}));
}

TEST(ChatHistory, RequestFormCarriesReasoningOnlyWhenThere) {
    const std::vector<ChatMessage> messages = {
        user("q"), {"assistant", "a", "r"}, {"assistant", "", std::string()}};

    // The third message has an empty reasoning text, which is left out just like a missing one.
    // Keys come out in alphabetical order, so the text can be compared exactly.
    EXPECT_EQ(to_json_text(chat_messages_to_json(messages)),
              R"([{"content":"q","role":"user"},)"
              R"({"content":"a","reasoning_content":"r","role":"assistant"},)"
              R"({"content":"","role":"assistant"}])");
}

TEST(ChatRequestGate, OnlyTheNewestGenerationRuns) {
    ChatRequestGate gate;
    const auto first = gate.begin();
    int runs = 0;
    EXPECT_TRUE(gate.run_if_current(first, [&] { ++runs; }));

    // Starting a new generation retires the earlier one at once; nothing has to cancel it.
    const auto second = gate.begin();

    EXPECT_FALSE(gate.is_current(first));
    EXPECT_FALSE(gate.run_if_current(first, [&] { ++runs; }));
    EXPECT_TRUE(gate.run_if_current(second, [&] { ++runs; }));
    EXPECT_EQ(runs, 2);
}

TEST(AiSendMessage, AcceptedMessagesKeepTheHistoryAtForty) {
    AppState state = make_app_state(SettingsData{}, 1920.0);
    state.ai_api_url->set("http://127.0.0.1:9");
    state.ai_api_key->set("k");
    state.ai_model->set("m");
    FakeAppHandle app;
    const auto gate = std::make_shared<ChatRequestGate>();
    int started = 0;
    // The workers are not run: this is about what the command itself changes.
    const ChatWorkerStarter count_only = [&started](std::function<void()>) { ++started; };

    for (int i = 1; i <= 41; ++i) {
        // A send sets this flag, and with no worker run nothing clears it, so each round resets it
        // by hand.
        state.ai_generating->store(false);
        EXPECT_EQ(ai_send_message(app, state, "m" + std::to_string(i), gate, {}, count_only),
                  std::nullopt);
        EXPECT_TRUE(state.ai_generating->load());
    }

    const auto history = state.chat_history->get();
    ASSERT_EQ(history.size(), 40u);
    // 41 sends at a limit of 40 push out exactly "m1".
    EXPECT_EQ(history.front(), user("m2"));
    EXPECT_EQ(history.back(), user("m41"));
    EXPECT_EQ(started, 41);

    ai_clear_history(state);
    EXPECT_TRUE(state.chat_history->get().empty());
}

} // namespace
} // namespace capsulon
