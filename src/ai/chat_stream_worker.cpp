/*
 * Carries one chat answer from the stored history to the pages and back into the history. The
 * request is built from the job, the transport hands each received line to a reader, and the
 * events the reader makes of it go out through a gate tied to the job's generation. When the
 * transport returns, its outcome decides between a failure, which keeps no text, and a finish,
 * which keeps what the reader gathered. The generating flag is both the stop signal read here and
 * the mark cleared at the end, so it is cleared inside the gate.
 */
#include "ai/chat_stream_worker.h"

#include "ai/ai_log.h"
#include "ai/ai_settings.h"
#include "ai/chat_history.h"
#include "ai/chat_stream_reader.h"
#include "ai/chat_stream_transport.h"
#include "app/event_payloads.h"
#include "app/events.h"
#include "app/http_client.h"
#include "app/text_format.h"
#include "app/utf8.h"
#include "platform/app_handle.h"

#include <optional>
#include <utility>

namespace capsulon {

namespace {

// The worker's way out: events and history writes pass only while it is current.
class CurrentAnswer {
  public:
    CurrentAnswer(AppHandle& app, const ChatJob& job) : app_(app), job_(job) {}

    // False means a newer generation has taken over and nothing was sent; callers take it as the
    // sign to end.
    bool emit(std::string_view name, const Json& payload) {
        return job_.gate->run_if_current(job_.generation,
                                         [&] { emit_json_event(app_.events(), name, payload); });
    }
    // One gate check covers the whole batch, so the events of one line go out together or not at
    // all.
    bool emit_all(const std::vector<ChatEvent>& events) {
        return job_.gate->run_if_current(job_.generation, [&] {
            for (const auto& event : events) {
                emit_json_event(app_.events(), event.name, event.payload);
            }
        });
    }
    // The error ends the answer: nothing follows and nothing is kept.
    void fail(const std::string& error) {
        // Event and flag share one gated step: a superseded worker must not clear the flag that
        // the newer answer is now using.
        job_.gate->run_if_current(job_.generation, [&] {
            emit_json_event(app_.events(), event_name::ai_status, ai_error_payload(error));
            job_.ai_generating->store(false);
        });
    }
    // A read error is reported first, but the text received before it is still kept and
    // "completed" still follows. Once superseded, none of this runs.
    void finish(const ChatStreamReader& reader, const std::optional<std::string>& read_error) {
        job_.gate->run_if_current(job_.generation, [&] {
            if (read_error) {
                emit_json_event(app_.events(), event_name::ai_status,
                                ai_error_payload("读取响应失败: " + *read_error));
            }
            // With neither answer nor reasoning there is nothing to keep, so no empty assistant
            // message enters the history. Reasoning alone is enough for an entry.
            if (!reader.answer().empty() || !reader.reasoning().empty()) {
                ChatMessage answer{"assistant", reader.answer(), std::nullopt};
                if (!reader.reasoning().empty()) {
                    answer.reasoning_content = reader.reasoning();
                }
                job_.chat_history->update([&answer](std::vector<ChatMessage>& history) {
                    append_chat_message(history, std::move(answer));
                });
            }
            // Sent after the append, so the history already holds the answer when the pages hear
            // of the end.
            emit_json_event(app_.events(), event_name::ai_status, ai_status_payload("completed"));
            job_.ai_generating->store(false);
        });
    }
    // Two different ends meet here: a cleared flag still lets finish() through with the partial
    // answer, while a changed generation makes the gate drop it.
    bool should_stop() const {
        return !job_.ai_generating->load() || !job_.gate->is_current(job_.generation);
    }

  private:
    // Both are references, so the app and the job must outlive this object.
    AppHandle& app_;
    const ChatJob& job_;
};

ChatStreamRequest build_request(const ChatJob& job, std::size_t& message_count) {
    Json messages = job.chat_history->update(
        [](const std::vector<ChatMessage>& history) { return chat_messages_to_json(history); });
    // Counted before the move on the next line, which leaves `messages` without its content.
    message_count = messages.size();
    const Json body{{"model", job.model}, {"messages", std::move(messages)}, {"stream", true}};

    ChatStreamRequest request;
    request.url = chat_completions_url(job.api_url);
    request.headers = {{"Authorization", "Bearer " + job.api_key},
                       {"Content-Type", "application/json"}};
    request.body = to_json_text(body);
    request.connect_timeout = job.timeouts.connect;
    request.stall_timeout = job.timeouts.stream_stall;
    request.error_body_timeout = job.timeouts.error_body;
    return request;
}

// The service's error body as shown, with a notice where it was cut.
std::string error_body_text(const ChatStreamOutcome& outcome, const ChatStreamRequest& request) {
    switch (outcome.error_body_cut) {
    case ErrorBodyCut::none:
        return outcome.error_body;
    case ErrorBodyCut::too_large:
        // build_request leaves the size limit at its default, so 64 * 1024 bytes is shown as 64
        // KiB.
        return outcome.error_body + fill("\n\n（错误内容超过 {} KiB，后面的部分已略去）",
                                         {std::to_string(request.max_error_body_bytes / 1024)});
    case ErrorBodyCut::too_slow:
        // The cast drops fractions: 30000 ms is shown as 30 seconds, 1500 ms as 1.
        return outcome.error_body +
               fill("\n\n（错误内容 {} 秒内没有传完，后面的部分已略去）",
                    {std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(request.error_body_timeout)
                            .count())});
    }
    return outcome.error_body;
}

} // namespace

void ai_stream_worker(AppHandle& app, const ChatJob& job) {
    if (!app.window("main")) {
        return;
    }
    CurrentAnswer current(app, job);
    // A job superseded before it starts ends here, without sending a request.
    if (!current.emit(event_name::ai_status,
                      ai_status_payload(job.is_reasoning_model ? "thinking" : "generating"))) {
        return;
    }

    std::size_t message_count = 0;
    const ChatStreamRequest request = build_request(job, message_count);
    print_ai_line(fill("[AI] Requesting URL: {}", {request.url}));
    print_ai_line(fill("[AI] Model: {}, Messages: {}", {job.model, std::to_string(message_count)}));

    ChatStreamReader reader(job.is_reasoning_model);
    std::optional<std::string> read_error;
    const auto on_line = [&](std::string_view line) {
        // Returning false makes the transport report a plain stop, so the reason is kept in
        // `read_error` for finish() to show.
        if (!is_valid_utf8(line)) {
            read_error = "stream did not contain valid UTF-8";
            return false;
        }
        const auto events = reader.handle_line(line);
        // A line may yield no events, which is no reason to stop; a refused batch is, since the
        // answer has been superseded.
        if (!events.empty() && !current.emit_all(events)) {
            return false;
        }
        // Past the limit the rest of the body is not read at all.
        return !reader.cut();
    };
    const auto outcome =
        stream_chat_lines(request, on_line, [&current] { return current.should_stop(); });

    // A stop before the answer began ends it as any stopped answer ends: with
    // "completed", not as a failed request.
    const bool answer_began = outcome.status && *outcome.status >= 200 && *outcome.status <= 299;
    if (outcome.stopped && !answer_began) {
        // Lines are delivered only for a 2xx status, so the reader is empty here: the history
        // stays as it is and just "completed" goes out.
        current.finish(reader, std::nullopt);
        return;
    }
    // Stops were handled above, so a missing status here means the request itself failed.
    if (!outcome.status) {
        const std::string error = outcome.error.value_or("no response");
        print_ai_line(fill("[AI] Request failed: {}", {error}));
        current.fail("请求失败: " + error);
        return;
    }
    // A cut is only logged. The text up to the limit goes on to finish() like a complete answer.
    if (reader.cut()) {
        print_ai_line(fill("[AI] Answer cut at {} bytes", {std::to_string(max_answer_bytes)}));
    }
    const int status = *outcome.status;
    print_ai_line(fill("[AI] Response status: {}", {status_text(status)}));
    // The body of such a status is an error message and never reached the reader, so it is shown
    // through fail() and the history is not touched.
    if (status < 200 || status > 299) {
        const std::string body = error_body_text(outcome, request);
        print_ai_line(fill("[AI] API error {}: {}", {status_text(status), body}));
        current.fail(fill("API 返回错误 {}: {}", {status_text(status), body}));
        return;
    }
    // After a stop the rest of the body no longer matters, a failed read included.
    if (!read_error && outcome.error && !outcome.stopped && !current.should_stop()) {
        read_error = outcome.error;
    }
    current.finish(reader, read_error);
}

} // namespace capsulon
