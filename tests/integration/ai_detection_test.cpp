// Model detection against a loopback chat-completions service: one probe,
// its verdict combined with the name rule, the result stored and saved.
#include "ai/ai_commands.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/loopback_http_server.h"
#include "fakes/page_command_call.h"
#include "fakes/saved_settings.h"
#include "fakes/test_files.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

// Runs the model detection command against the loopback server and checks the command's reply, the
// flag in the shared state and the flag in the saved settings file. detect stores the model name
// and calls the command, which sends one probe and replies with the verdict, so there is no worker
// to join. A sign of reasoning in either the answer or the model name makes the verdict true; when
// the probe fails, the name decides alone. The reply has to be set up on the server before detect
// is called.
const char* const test_key = "sk-detect-0123456789-secret";
const std::string endpoint = "/v1/chat/completions";

// The message is inserted as raw JSON and need not be an object, which lets a case pass a plain
// string.
std::string probe_answer(const std::string& message) {
    return R"({"choices":[{"index":0,"message":)" + message + "}]}";
}

class AiDetection : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
    SavedSettings saved_settings;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    CommandTable table;

    void SetUp() override {
        // The address has no /v1 here although the probe is expected at /v1/chat/completions, so
        // the command has to supply that part itself.
        state.ai_api_url->set(server.base_url());
        state.ai_api_key->set(test_key);
        AiCommandServices services;
        // The commands get a pointer to the fixture's store. The fixture declares it before the
        // table, so it is destroyed after the table.
        services.settings_store = &saved_settings.store;
        add_ai_commands(table, services);
    }

    CommandOutcome detect(const std::string& model) {
        // The command takes no arguments and reads the model from the state, so the name has to be
        // set before the call.
        state.ai_model->set(model);
        return call_page_command(table, state, app, "ai_detect_model_type", Json::object(),
                                 "settings");
    }

    static CommandOutcome verdict(bool reasoning) {
        return {true,
                reasoning ? R"({"is_reasoning_model":true})" : R"({"is_reasoning_model":false})"};
    }

    // Reads the record back from the settings file, so it shows what was really saved and not just
    // what the state holds.
    bool saved_flag() { return saved_settings.file_record().is_reasoning_model; }
};

TEST_F(AiDetection, SendsOneShortProbe) {
    server.on(endpoint, make_reply(200, probe_answer(R"({"content":"Hello"})")));

    EXPECT_EQ(detect("gpt-4o"), verdict(false));

    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + test_key);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(request.body),
              Json::parse(R"({"model":"gpt-4o","messages":[{"role":"user","content":"Hi"}],
                              "stream":false,"max_tokens":10})"));
}

TEST_F(AiDetection, ServiceVerdictOrNameDecides) {
    // The first three cases separate value from presence: reasoning text counts, a null does not,
    // yet a "thinking" member counts even when it is false. In the fourth the name outweighs a
    // plain answer, and in the last a message that is not an object gives no sign.
    const struct {
        std::string model;
        std::string message;
        bool reasoning;
    } cases[] = {
        {"gpt-4o", R"({"content":"","reasoning_content":"Let me think"})", true},
        {"gpt-4o", R"({"content":"","reasoning_content":null})", false},
        {"gpt-4o", R"({"content":"","thinking":false})", true},
        {"deepseek-r1", R"({"content":"Hello"})", true},
        {"gpt-4o", R"("not an object")", false},
    };
    for (const auto& c : cases) {
        server.on(endpoint, make_reply(200, probe_answer(c.message)));
        // Starts from the opposite value, so a command that left the flag alone could not pass.
        state.is_reasoning_model->store(!c.reasoning);

        EXPECT_EQ(detect(c.model), verdict(c.reasoning)) << c.model << " " << c.message;
        EXPECT_EQ(state.is_reasoning_model->load(), c.reasoning);
        EXPECT_EQ(saved_flag(), c.reasoning) << c.message;
    }
}

TEST_F(AiDetection, FailedProbeLeavesTheDecisionToTheName) {
    // The failures differ in kind: a refused key, a body that is not JSON and an answer without
    // choices. The mixed case in DeepSeek-R1 and QwQ-32B shows that the name rule ignores case.
    const struct {
        CannedReply reply;
        std::string model;
        bool reasoning;
    } cases[] = {
        {make_reply(401, "invalid key"), "DeepSeek-R1", true},
        {make_reply(401, "invalid key"), "gpt-4o", false},
        {make_reply(200, "not json"), "QwQ-32B", true},
        {make_reply(200, R"({"choices":[]})"), "gpt-4o", false},
    };
    for (const auto& c : cases) {
        server.on(endpoint, c.reply);
        EXPECT_EQ(detect(c.model), verdict(c.reasoning)) << c.model;
        // The verdict is saved even though it rests on the name alone.
        EXPECT_EQ(saved_flag(), c.reasoning) << c.model;
    }
}

TEST_F(AiDetection, ARedirectElsewhereIsNotFollowedAndTheNameDecides) {
    LoopbackHttpServer elsewhere;
    // This answer would make the verdict true, so a false one for gpt-4o shows that the redirect
    // was not followed.
    elsewhere.on(endpoint, make_reply(200, probe_answer(R"({"reasoning_content":"yes"})")));
    for (const int status : {301, 302, 307, 308}) {
        server.on(endpoint, make_reply(status, "", {{"Location", elsewhere.url(endpoint)}}));

        testing::internal::CaptureStdout();
        EXPECT_EQ(detect("gpt-4o"), verdict(false)) << status;
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_NE(out.find("[AI Detect] Request failed: 拒绝跟随 " + std::to_string(status) +
                           " 重定向到 " + elsewhere.url(endpoint)),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(elsewhere.request_count(), 0u);

    // Within the origin the probe goes on to its answer.
    server.on(endpoint, make_reply(308, "", {{"Location", "/v2/probe"}}));
    server.on("/v2/probe", make_reply(200, probe_answer(R"({"reasoning_content":"yes"})")));
    // The same answer now counts, because the redirect stays on the configured server.
    EXPECT_EQ(detect("gpt-4o"), verdict(true));
    EXPECT_EQ(server.requests().back().header("Authorization"), std::string("Bearer ") + test_key);
}

TEST_F(AiDetection, UnreachableServiceLeavesTheDecisionToTheName) {
    {
        LoopbackHttpServer gone;
        // The server ends with this block, so both probes below meet a closed port.
        state.ai_api_url->set(gone.base_url() + "/v1/");
    }

    testing::internal::CaptureStdout();
    const auto o1 = detect("o1-preview");
    const auto plain = detect("gpt-4o");
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(o1, verdict(true));
    EXPECT_EQ(plain, verdict(false));
    EXPECT_NE(out.find("falling back to name detection\n"), std::string::npos) << out;
    // This line comes from the second call, since the first one, for o1-preview, ends with true.
    EXPECT_NE(out.find("[AI Detect] Final result: is_reasoning=false\n"), std::string::npos);
    EXPECT_EQ(out.find(test_key), std::string::npos);
}

TEST_F(AiDetection, LogsWithoutTheKey) {
    server.on(endpoint, make_reply(403, "forbidden for this key"));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The probe is refused, so the verdict comes from the name.
    EXPECT_EQ(detect("qwq"), verdict(true));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(out.find("[AI Detect] URL: " + server.base_url() + endpoint + ", Model: qwq\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[AI Detect] API error 403 Forbidden: forbidden for this key\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(test_key), std::string::npos);
    EXPECT_EQ(err.find(test_key), std::string::npos);
}

TEST_F(AiDetection, WriteErrorFailsTheCommandButKeepsTheFlag) {
    server.on(endpoint, make_reply(200, probe_answer(R"({"reasoning_content":"x"})")));
    // A regular file now occupies the path of the settings folder, so nothing can be written
    // inside it.
    write_text(saved_settings.config, "a file where the settings folder belongs");

    const auto outcome = detect("gpt-4o");

    EXPECT_FALSE(outcome.ok);
    // The new flag stays in memory although saving failed, so after such an error the state and
    // the file can differ.
    EXPECT_TRUE(state.is_reasoning_model->load());
}

} // namespace
} // namespace capsulon
