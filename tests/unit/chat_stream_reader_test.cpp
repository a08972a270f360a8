#include "ai/chat_stream_reader.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

// Each event as "name payload", for readable comparisons.
std::vector<std::string> feed(ChatStreamReader& reader, const std::vector<std::string>& lines) {
    std::vector<std::string> shown;
    for (const auto& line : lines) {
        for (const auto& event : reader.handle_line(line)) {
            shown.push_back(std::string(event.name) + " " + to_json_text(event.payload));
        }
    }
    return shown;
}

std::string delta(const std::string& fields) {
    return R"(data: {"choices":[{"delta":{)" + fields + "}}]}";
}

TEST(ChatStreamReader, ReasoningThenAnswer) {
    ChatStreamReader reader(false);

    const auto events =
        feed(reader, {delta(R"("reasoning_content":"Let")"), delta(R"("reasoning_content":" me")"),
                      delta(R"("content":"Hel","reasoning_content":null)"),
                      delta(R"("content":"lo")"), "data: [DONE]"});

    EXPECT_EQ(events, (std::vector<std::string>{
                          R"(ai-status {"status":"thinking"})",
                          R"(ai-thinking-token {"text":"Let"})",
                          R"(ai-thinking-token {"text":" me"})",
                          R"(ai-status {"status":"generating"})",
                          R"(ai-token {"text":"Hel"})",
                          R"(ai-token {"text":"lo"})",
                      }));
    EXPECT_EQ(reader.reasoning(), "Let me");
    EXPECT_EQ(reader.answer(), "Hello");
}

TEST(ChatStreamReader, EmptyAnswerPieceIsForwardedWithoutStatusChange) {
    ChatStreamReader reader(true);

    EXPECT_EQ(
        feed(reader, {delta(R"("role":"assistant","content":"")"), delta(R"("content":"A")")}),
        (std::vector<std::string>{R"(ai-token {"text":""})", R"(ai-status {"status":"generating"})",
                                  R"(ai-token {"text":"A"})"}));
}

TEST(ChatStreamReader, NonReasoningModelNeedsNoGeneratingStatus) {
    ChatStreamReader reader(false);

    EXPECT_EQ(feed(reader, {delta(R"("content":"A")")}),
              (std::vector<std::string>{R"(ai-token {"text":"A"})"}));
}

TEST(ChatStreamReader, LateReasoningReopensThinkingOnce) {
    ChatStreamReader reader(false);

    const auto events =
        feed(reader, {delta(R"("content":"A")"), delta(R"("reasoning_content":"r1")"),
                      delta(R"("content":"B")"), delta(R"("reasoning_content":"r2")"),
                      delta(R"("content":"C")")});

    EXPECT_EQ(events, (std::vector<std::string>{
                          R"(ai-token {"text":"A"})",
                          R"(ai-status {"status":"thinking"})",
                          R"(ai-thinking-token {"text":"r1"})",
                          R"(ai-status {"status":"generating"})",
                          R"(ai-token {"text":"B"})",
                          R"(ai-thinking-token {"text":"r2"})",
                          R"(ai-token {"text":"C"})",
                      }));
}

TEST(ChatStreamReader, ReasoningAndAnswerOfOneLineComeInThatOrder) {
    ChatStreamReader reader(false);

    EXPECT_EQ(feed(reader, {delta(R"("content":"A","reasoning_content":"r")")}),
              (std::vector<std::string>{
                  R"(ai-status {"status":"thinking"})", R"(ai-thinking-token {"text":"r"})",
                  R"(ai-status {"status":"generating"})", R"(ai-token {"text":"A"})"}));
}

TEST(ChatStreamReader, SkipsLinesWithoutAUsableDelta) {
    ChatStreamReader reader(false);
    const std::vector<std::string> skipped = {
        "",
        ": keep-alive",
        R"(data:{"choices":[{"delta":{"content":"x"}}]})",
        "data: [DONE]",
        "data: {not json",
        R"(data: {"choices":[]})",
        R"(data: {"choices":{}})",
        R"(data: {"choices":[{"finish_reason":"stop"}]})",
        R"(data: {"choices":[{"delta":null}]})",
        R"(data: {"choices":[{"delta":{"content":5,"reasoning_content":""}}]})",
        R"(data: [1,2])",
        R"(event: {"choices":[{"delta":{"content":"x"}}]})",
    };

    EXPECT_TRUE(feed(reader, skipped).empty());
    EXPECT_EQ(reader.answer(), "");
    EXPECT_EQ(reader.reasoning(), "");
}

TEST(ChatStreamReader, TrimsUnicodeSpaceAroundTheLine) {
    ChatStreamReader reader(false);

    EXPECT_EQ(feed(reader, {"\u3000 " + delta(R"("content":" x ")") + " \t"}),
              (std::vector<std::string>{R"(ai-token {"text":" x "})"}));
}

} // namespace
} // namespace capsulon
