/*
 * Feeds single lines of a streamed chat reply to ChatStreamReader and compares the events that
 * come back, as text, with an exact expected list. The lines are mostly built by delta() and pass
 * through handle_line() inside feed(). The reader carries state from line to line: the phase it
 * last announced, the collected reasoning() and answer(), and whether the reply was cut(). Each
 * test therefore starts with a new reader, and the order of its lines matters.
 */
#include "ai/chat_stream_reader.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

// Each event as "name payload", for readable comparisons.
std::vector<std::string> feed(ChatStreamReader& reader, const std::vector<std::string>& lines) {
    std::vector<std::string> shown;
    for (const auto& line : lines) {
        // One line can yield no event, one or several; they are flattened in order, so the result
        // does not show which line gave which event.
        for (const auto& event : reader.handle_line(line)) {
            shown.push_back(std::string(event.name) + " " + to_json_text(event.payload));
        }
    }
    return shown;
}

// Wraps bare JSON members, given without their braces, as one stream line: `"content":"A"` becomes
// `data: {"choices":[{"delta":{"content":"A"}}]}`.
std::string delta(const std::string& fields) {
    return R"(data: {"choices":[{"delta":{)" + fields + "}}]}";
}

TEST(ChatStreamReader, ReasoningThenAnswer) {
    ChatStreamReader reader(false);

    // The third line carries a null reasoning_content beside its content; null counts as no
    // reasoning, and the closing [DONE] line adds no event.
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

// The constructor's true makes the reader announce "generating" before the first non-empty answer
// piece although no reasoning came. The empty piece is still sent as a token but leaves that
// announcement pending for "A".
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

// "thinking" and "generating" are each announced once. After r1 and B have used them up, r2 and C
// arrive as bare tokens, with no status between them.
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

// The JSON names content first, yet the reasoning events come first, so the order of keys within a
// delta has no influence.
TEST(ChatStreamReader, ReasoningAndAnswerOfOneLineComeInThatOrder) {
    ChatStreamReader reader(false);

    EXPECT_EQ(feed(reader, {delta(R"("content":"A","reasoning_content":"r")")}),
              (std::vector<std::string>{
                  R"(ai-status {"status":"thinking"})", R"(ai-thinking-token {"text":"r"})",
                  R"(ai-status {"status":"generating"})", R"(ai-token {"text":"A"})"}));
}

TEST(ChatStreamReader, SkipsLinesWithoutAUsableDelta) {
    ChatStreamReader reader(false);
    // One reader takes all these lines, so text kept from any of them would show in answer() or
    // reasoning() below. "data:" needs its following space, and an empty reasoning piece gives no
    // event, unlike an empty answer piece.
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

    // U+3000 is a three-byte space in UTF-8, so trimming must know more than ASCII blanks to reach
    // the "data: " prefix. The spaces inside the content string are kept.
    EXPECT_EQ(feed(reader, {"\u3000 " + delta(R"("content":" x ")") + " \t"}),
              (std::vector<std::string>{R"(ai-token {"text":" x "})"}));
}

TEST(ChatStreamReader, CutsReasoningAndAnswerTogetherAtTheLimitWithANotice) {
    // Already quoted and escaped as JSON, so it can be pasted into the expected payloads as the
    // value of "text".
    const std::string notice = to_json_text(Json(std::string(answer_cut_notice)));
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> events;
        std::string answer;
        std::string reasoning;
    };
    // All cases run with a limit of 10 bytes. In the emoji case 8 bytes are used and the character
    // needs 4, so it is dropped whole rather than split at byte 10. In the last case 7 bytes of
    // reasoning leave room for "789"; the content of that line is lost, and the notice becomes the
    // whole answer.
    const std::vector<Case> cases = {
        {"an answer that fits to the byte",
         {delta(R"("content":"0123456789")")},
         {R"(ai-token {"text":"0123456789"})"},
         "0123456789",
         ""},
        {"the piece past the limit is cut, the rest ignored",
         {delta(R"("content":"012345")"), delta(R"("content":"6789AB")"),
          delta(R"("content":"more")")},
         {R"(ai-token {"text":"012345"})", R"(ai-token {"text":"6789"})",
          "ai-token {\"text\":" + notice + "}"},
         "0123456789" + std::string(answer_cut_notice),
         ""},
        {"a full answer, then one byte more",
         {delta(R"("content":"0123456789")"), delta(R"("content":"x")")},
         {R"(ai-token {"text":"0123456789"})", "ai-token {\"text\":" + notice + "}"},
         "0123456789" + std::string(answer_cut_notice),
         ""},
        {"never inside a character",
         {delta(R"("content":"01234567😀")")},
         {R"(ai-token {"text":"01234567"})", "ai-token {\"text\":" + notice + "}"},
         "01234567" + std::string(answer_cut_notice),
         ""},
        {"reasoning counts, and the notice ends the thinking",
         {delta(R"("reasoning_content":"0123456")"),
          delta(R"("reasoning_content":"789AB","content":"lost")")},
         {R"(ai-status {"status":"thinking"})", R"(ai-thinking-token {"text":"0123456"})",
          R"(ai-thinking-token {"text":"789"})", R"(ai-status {"status":"generating"})",
          "ai-token {\"text\":" + notice + "}"},
         std::string(answer_cut_notice),
         "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatStreamReader reader(false, 10);
        EXPECT_EQ(feed(reader, c.lines), c.events);
        EXPECT_EQ(reader.answer(), c.answer);
        EXPECT_EQ(reader.reasoning(), c.reasoning);
        // The notice is appended exactly when something was cut, so the expected answer also tells
        // the expected flag.
        EXPECT_EQ(reader.cut(), c.answer.ends_with(answer_cut_notice));
    }
}

TEST(ChatStreamReader, TheLimitIsGenerous) {
    EXPECT_EQ(max_answer_bytes, 8u * 1024 * 1024);
    ChatStreamReader reader(false);
    const std::string piece(1024 * 1024, 'x');
    // Eight pieces of 1 MiB fill the limit exactly, which is not yet a cut; the single "y"
    // afterwards is dropped and replaced by the notice.
    for (int i = 0; i < 8; ++i) {
        reader.handle_line(delta(R"("content":")" + piece + "\""));
    }
    EXPECT_FALSE(reader.cut());
    reader.handle_line(delta(R"("content":"y")"));
    EXPECT_TRUE(reader.cut());
    EXPECT_EQ(reader.answer(), std::string(8 * piece.size(), 'x') + std::string(answer_cut_notice));
}

} // namespace
} // namespace capsulon
