/*
 * Decides whether the configured model counts as a reasoning model. The name rule gives a first
 * result, and a small request to the service can turn a no into a yes. The result goes into the
 * state and then into the settings file. If the settings are incomplete or no client can be
 * created, the stored flag is returned unchanged.
 */
#include "ai/model_detection.h"

#include "ai/ai_log.h"
#include "ai/ai_settings.h"
#include "app/app_state.h"
#include "app/http_client.h"
#include "app/json.h"
#include "app/text_format.h"
#include "settings/settings_file.h"

#include <utility>

namespace capsulon {

namespace {

// Without streaming the reply is one JSON document, which verdict_from_body can parse whole; the
// token limit keeps it short.
std::string probe_body(const std::string& model) {
    const Json body{{"model", model},
                    {"messages", Json::array({Json{{"role", "user"}, {"content", "Hi"}}})},
                    {"stream", false},
                    {"max_tokens", 10}};
    return to_json_text(body);
}

// The service's own verdict from a 2xx body; anything unexpected says no.
bool verdict_from_body(const std::string& body) {
    // The last argument turns off exceptions: malformed text gives a discarded value, which fails
    // the object test below.
    const Json answer = Json::parse(body, nullptr, false);
    if (!answer.is_object()) {
        return false;
    }
    const auto choices = answer.find("choices");
    // The empty test must come before front(), which is undefined on an empty array.
    if (choices == answer.end() || !choices->is_array() || choices->empty()) {
        return false;
    }
    const Json& first = choices->front();
    if (!first.is_object()) {
        return false;
    }
    const auto message = first.find("message");
    return message != first.end() && detect_reasoning_field(*message);
}

const char* bool_text(bool value) {
    return value ? "true" : "false";
}

} // namespace

DetectionOutcome ai_detect_model_type(AppState& state, const SettingsStore& store,
                                      const AiTimeouts& timeouts) {
    // These are copies, so a settings change during the request does not affect it.
    const std::string api_url = state.ai_api_url->get();
    const std::string api_key = state.ai_api_key->get();
    const std::string model = state.ai_model->get();
    if (api_url.empty() || api_key.empty() || model.empty()) {
        return {state.is_reasoning_model->load(), "AI 配置不完整"};
    }
    const bool by_name = name_suggests_reasoning(model);

    HttpClientConfig config;
    config.timeout = timeouts.probe;
    config.connect_timeout = timeouts.connect;
    // The client serves a single request, so no idle connection is kept.
    config.max_idle_per_host = 0;
    // The probe carries the key: it never leaves the configured origin.
    config.same_origin_redirects_only = true;
    auto client = HttpClient::create(config);
    if (!client) {
        return {state.is_reasoning_model->load(), "创建 HTTP 客户端失败: " + client.error()};
    }

    HttpRequest request;
    request.method = "POST";
    request.url = chat_completions_url(api_url);
    request.headers = {{"Authorization", "Bearer " + api_key},
                       {"Content-Type", "application/json"}};
    request.body = probe_body(model);
    print_ai_line(fill("[AI Detect] URL: {}, Model: {}", {request.url, model}));

    // Stands unless a successful reply replaces it: a failed request and an error status both
    // leave the name's verdict.
    bool result = by_name;
    const auto response = client.value()->send(request);
    if (!response) {
        print_ai_line(fill("[AI Detect] Request failed: {}, falling back to name detection",
                           {response.error()}));
    } else if (!response->is_success()) {
        print_ai_line(
            fill("[AI Detect] API error {}: {}", {status_text(response->status), response->body}));
    } else {
        const bool by_service = verdict_from_body(response->body);
        print_ai_line(fill("[AI Detect] API detected: {}, Name detected: {}",
                           {bool_text(by_service), bool_text(by_name)}));
        // Either yes is enough: a service verdict of false with a name verdict of true still gives
        // true.
        result = by_service || by_name;
    }

    // Stored before saving, because the save works from the state. If writing fails, the new value
    // stays in effect and the error is returned with it.
    state.is_reasoning_model->store(result);
    if (auto write_error = save_state_settings(state, store)) {
        return {result, std::move(write_error)};
    }
    print_ai_line(fill("[AI Detect] Final result: is_reasoning={}", {bool_text(result)}));
    return {result, std::nullopt};
}

} // namespace capsulon
