#pragma once
// The worker that streams one answer from the chat service to the pages.
#include "ai/ai_timeouts.h"
#include "ai/chat_message.h"
#include "ai/chat_request_gate.h"
#include "app/cells.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capsulon {

struct AppHandle;

// What a worker gets when its message is accepted: copies of the settings at
// that moment and handles to the shared cells.
struct ChatJob {
    std::string api_url;
    std::string api_key;
    std::string model;
    bool is_reasoning_model = false;
    Cell<std::vector<ChatMessage>> chat_history;
    Flag ai_generating;
    std::shared_ptr<ChatRequestGate> gate;
    std::uint64_t generation = 0;
    AiTimeouts timeouts;
};

// Sends the whole history with streaming on and forwards reasoning and answer
// pieces as "ai-status", "ai-thinking-token" and "ai-token" events; at the end
// appends the answer to the history. Ends early, emitting nothing more and
// writing nothing, once a newer message has superseded it; a stop (the flag
// cleared) ends it with the partial answer kept and "completed". Does nothing
// at all when the capsule window is not there.
void ai_stream_worker(AppHandle& app, const ChatJob& job);

} // namespace capsulon
