/*
 * Checks how a queue of named events with JSON payloads shrinks while it waits to be drained. Each
 * test pushes a sequence and compares one take_all() call with the exact list expected, so order,
 * merging and payload text are pinned together. Streamed text pieces are joined, covers give way
 * to newer ones, and the other events pass through as they came.
 */
#include "app/pending_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

using Events = std::vector<QueuedEvent>;

TEST(PendingEvents, AnswerPiecesInARowBecomeOnePieceAndKeepTheirPlace) {
    PendingEvents pending;
    pending.push("ai-status", R"({"status":"generating"})");
    pending.push("ai-token", R"({"text":"你"})");
    // In a raw string \n stays a backslash and an n, which is a JSON escape; the joined payload
    // must carry it as an escape again.
    pending.push("ai-token", R"({"text":"好\n"})");
    pending.push("ai-thinking-token", R"({"text":"a"})");
    pending.push("ai-thinking-token", R"({"text":"b"})");
    // Thinking pieces lie between this one and the first two, so it starts a new entry. Only
    // neighbours are joined: seven pushes become five events.
    pending.push("ai-token", R"({"text":"!"})");
    pending.push("ai-status", R"({"status":"completed"})");
    EXPECT_EQ(pending.take_all(), (Events{{"ai-status", R"({"status":"generating"})"},
                                          {"ai-token", R"({"text":"你好\n"})"},
                                          {"ai-thinking-token", R"({"text":"ab"})"},
                                          {"ai-token", R"({"text":"!"})"},
                                          {"ai-status", R"({"status":"completed"})"}}));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingEvents, ANewerCoverReplacesOneNotYetSentAndComesAfterWhatPrecededIt) {
    PendingEvents pending;
    pending.push("media-changed", R"({"title":"A"})");
    pending.push("media-thumbnail", R"({"thumbnail":"data:a"})");
    pending.push("media-changed", R"({"title":"B"})");
    // data:b goes to the end and not into the slot of data:a; there it would arrive before title
    // B.
    pending.push("media-thumbnail", R"({"thumbnail":"data:b"})");
    // Covers are replaced; every other event stays, in order.
    EXPECT_EQ(pending.take_all(), (Events{{"media-changed", R"({"title":"A"})"},
                                          {"media-changed", R"({"title":"B"})"},
                                          {"media-thumbnail", R"({"thumbnail":"data:b"})"}}));
}

TEST(PendingEvents, OtherEventsAndUnusualPiecesAreEachKept) {
    PendingEvents pending;
    pending.push("lyric-update", "null");
    pending.push("lyric-update", "null");
    // A joined piece has no room for the extra field, so this payload stays whole and the plain
    // piece after it is not merged into it.
    pending.push("ai-token", R"({"text":"a","extra":1})");
    pending.push("ai-token", R"({"text":"b"})");
    pending.push("ai-token", "not json");
    EXPECT_EQ(pending.take_all(), (Events{{"lyric-update", "null"},
                                          {"lyric-update", "null"},
                                          {"ai-token", R"({"text":"a","extra":1})"},
                                          {"ai-token", R"({"text":"b"})"},
                                          {"ai-token", "not json"}}));
}

} // namespace
} // namespace capsulon
