/*
 * Binds the AI commands to the command table and starts a chat request. Each table entry names its
 * arguments and the thread it runs on, and turns the result of a plain function into a reply.
 * Sending copies the settings into a job, opens a new generation at the gate, records the user's
 * message and hands the job to a detached worker. The gate is shared by all sends of one table,
 * which is how a later message supersedes an earlier one.
 */
#include "ai/ai_commands.h"

#include "ai/ai_settings.h"
#include "ai/chat_history.h"
#include "ai/chat_stream_worker.h"
#include "ai/model_detection.h"
#include "app/app_state.h"
#include "app/thread_name.h"
#include "platform/app_handle.h"

#include <stdexcept>
#include <thread>
#include <utility>

namespace capsulon {

void start_detached_thread(std::function<void()> task) {
    // Nobody can join a detached thread, so whatever the task uses must stay alive until it ends.
    start_named_thread("ai-chat", std::move(task)).detach();
}

std::optional<std::string> ai_send_message(AppHandle& app, AppState& state,
                                           const std::string& content,
                                           const std::shared_ptr<ChatRequestGate>& gate,
                                           const AiTimeouts& timeouts,
                                           const ChatWorkerStarter& start_worker) {
    ChatJob job;
    job.api_url = state.ai_api_url->get();
    job.api_key = state.ai_api_key->get();
    job.model = state.ai_model->get();
    job.is_reasoning_model = state.is_reasoning_model->load();
    // Checked before the gate and the history are touched, so a refused message leaves a running
    // answer undisturbed.
    if (job.api_url.empty() || job.api_key.empty() || job.model.empty()) {
        return "AI 配置不完整";
    }
    // The newer message wins before it enters the history, so an older answer
    // can no longer land after it.
    job.generation = gate->begin();
    job.gate = gate;
    job.chat_history = state.chat_history;
    job.ai_generating = state.ai_generating;
    job.timeouts = timeouts;
    state.chat_history->update([&content](std::vector<ChatMessage>& history) {
        append_chat_message(history, ChatMessage{"user", content, std::nullopt});
    });
    // Set before the worker starts, so this store cannot overwrite anything the worker writes to
    // the flag.
    state.ai_generating->store(true);
    // The job is moved into the task, but the app is captured by reference and must outlive the
    // worker.
    start_worker([&app, job = std::move(job)] { ai_stream_worker(app, job); });
    return std::nullopt;
}

void ai_clear_history(AppState& state) {
    // Opens no new generation, so a running worker stays current and may still write to the
    // history.
    state.chat_history->update([](std::vector<ChatMessage>& history) { history.clear(); });
}

void add_ai_commands(CommandTable& table, const AiCommandServices& services) {
    // The table's functions outlive this call, so they capture copies of these values and not the
    // services argument.
    SettingsStore* store = services.settings_store;
    const AiTimeouts timeouts = services.timeouts;
    const ChatWorkerStarter start_worker =
        services.start_worker ? services.start_worker : ChatWorkerStarter(start_detached_thread);
    const auto gate = std::make_shared<ChatRequestGate>();
    // Looks at the pointer when a command needs it, so a table without a store can still read
    // settings, send and clear.
    const auto require_store = [store]() -> const SettingsStore& {
        if (store == nullptr) {
            throw std::logic_error("the AI commands have no settings store");
        }
        return *store;
    };

    table.add(
        {"ai_get_settings", {arg::state()}, CommandThread::ui, false, [](const CommandArgs& args) {
             return reply_json(ai_get_settings(args.state()));
         }});
    table.add({"ai_save_settings",
               {arg::state(), arg::text("apiUrl"), arg::text("apiKey"), arg::text("model")},
               CommandThread::worker,
               false,
               [require_store](const CommandArgs& args) {
                   return reply_null_or_error(
                       ai_save_settings(args.state(), args.text("apiUrl"), args.text("apiKey"),
                                        args.text("model"), require_store()));
               }});
    table.add({"ai_detect_model_type",
               {arg::state()},
               CommandThread::network,
               false,
               [require_store, timeouts](const CommandArgs& args) {
                   const auto outcome =
                       ai_detect_model_type(args.state(), require_store(), timeouts);
                   // A failed detection is answered with its error, and the flag in the outcome is
                   // not passed on.
                   if (outcome.error) {
                       return reply_error(*outcome.error);
                   }
                   return reply_json(Json{{"is_reasoning_model", outcome.is_reasoning_model}});
               }});
    table.add({"ai_send_message",
               {arg::app(), arg::state(), arg::text("content")},
               CommandThread::ui,
               false,
               [gate, timeouts, start_worker](const CommandArgs& args) {
                   return reply_null_or_error(ai_send_message(args.app(), args.state(),
                                                              args.text("content"), gate, timeouts,
                                                              start_worker));
               }});
    table.add(
        {"ai_clear_history", {arg::state()}, CommandThread::ui, false, [](const CommandArgs& args) {
             ai_clear_history(args.state());
             return reply_null();
         }});
}

} // namespace capsulon
