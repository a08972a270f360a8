#pragma once
// The AI commands: settings, model detection, sending a message and clearing
// the history. (ai_stop_generation is one of the core's short bodies.)
#include "ai/ai_timeouts.h"
#include "ai/chat_request_gate.h"
#include "app/command_table.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace capsulon {

struct AppHandle;
struct AppState;
class SettingsStore;

// Starts a task on a thread of its own and does not wait for it.
using ChatWorkerStarter = std::function<void(std::function<void()> task)>;

// One detached thread per task: the program's way of running chat workers.
void start_detached_thread(std::function<void()> task);

// What the AI bodies need; the store must outlive the table.
struct AiCommandServices {
    SettingsStore* settings_store = nullptr;
    AiTimeouts timeouts{};
    // Empty: start_detached_thread.
    ChatWorkerStarter start_worker{};
};

// Accepts a message: supersedes any answer still streaming, appends the
// message to the history (keeping the newest 40 entries), sets ai_generating
// and starts the worker. Fails with "AI 配置不完整" and changes nothing when
// the address, key or model is empty.
std::optional<std::string> ai_send_message(AppHandle& app, AppState& state,
                                           const std::string& content,
                                           const std::shared_ptr<ChatRequestGate>& gate,
                                           const AiTimeouts& timeouts,
                                           const ChatWorkerStarter& start_worker);

// Empties the history; an answer still streaming is appended to it at its end.
void ai_clear_history(AppState& state);

// ai_get_settings, ai_save_settings, ai_detect_model_type, ai_send_message,
// ai_clear_history.
void add_ai_commands(CommandTable& table, const AiCommandServices& services);

} // namespace capsulon
