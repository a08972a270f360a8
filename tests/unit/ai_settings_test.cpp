/*
 * Covers the AI settings from two sides. Table-driven tests check the pure helpers that mask a
 * key, build the endpoint address and recognise reasoning models by name or by reply. The fixture
 * tests then call the commands by name with JSON arguments, as the settings page, and compare the
 * reply, the shared state and the settings file.
 */
#include "ai/ai_commands.h"
#include "ai/ai_settings.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/page_command_call.h"
#include "fakes/saved_settings.h"
#include "fakes/test_files.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

TEST(MaskApiKey, ShowsOnlyTheEndsOfLongKeys) {
    // Four characters are shown at each end. A key of up to eight would be given away whole by
    // that, so it becomes "****" instead; with nine, one character is hidden.
    const struct {
        std::string key;
        std::string masked;
    } cases[] = {
        {"", ""},
        {"a", "****"},
        {"12345678", "****"},
        {"123456789", "1234...6789"},
        {"sk-abcdefghijklmnop", "sk-a...mnop"},
        // Characters, not bytes: eight Chinese characters are 24 bytes.
        {"密钥密钥密钥密钥", "****"},
        {"一二三四五六七八九", "一二三四...六七八九"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_api_key(c.key), c.masked) << c.key;
    }
}

TEST(ChatCompletionsUrl, TurnsABaseAddressIntoTheEndpoint) {
    // An address that is already complete stays as it is. Otherwise one trailing slash is removed,
    // and an address then ending in "/v1" gets only the rest of the path. With "/v1//" one slash
    // remains after the removal, so the ending no longer matches and the full
    // "/v1/chat/completions" is added. The match is case-sensitive, as "/V1" shows.
    const struct {
        std::string base;
        std::string url;
    } cases[] = {
        {"https://api.x.com/v1/chat/completions", "https://api.x.com/v1/chat/completions"},
        {"https://api.x.com/v1", "https://api.x.com/v1/chat/completions"},
        {"https://api.x.com/v1/", "https://api.x.com/v1/chat/completions"},
        {"https://api.x.com/v1//", "https://api.x.com/v1//v1/chat/completions"},
        {"https://api.x.com/", "https://api.x.com/v1/chat/completions"},
        {"https://api.x.com", "https://api.x.com/v1/chat/completions"},
        {"https://api.x.com/v2", "https://api.x.com/v2/v1/chat/completions"},
        {"https://api.x.com/V1", "https://api.x.com/V1/v1/chat/completions"},
        {"", "/v1/chat/completions"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat_completions_url(c.base), c.url) << c.base;
    }
}

TEST(NameSuggestsReasoning, MatchesMarkersAnywhereIgnoringCase) {
    // The order of the characters counts: "gpt-4o" holds "4o", not "o4", and so does not match.
    const struct {
        std::string model;
        bool reasoning;
    } cases[] = {
        {"DeepSeek-R1", true},
        {"deepseek_r1-distill", true},
        {"deepseek-reasoner", true},
        {"QwQ-32B", true},
        {"o1-mini", true},
        {"gpt-o3", true},
        {"O4-mini", true},
        {"foo1", true}, // "o1" inside a longer word counts too
        {"gpt-4o", false},
        {"deepseek-chat", false},
        {"claude-3-opus", false},
        {"", false},
        // The Kelvin sign lower-cases to "k".
        {"DEEPSEE\u212A-R1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_suggests_reasoning(c.model), c.reasoning) << c.model;
    }
}

TEST(DetectReasoningField, CountsPresentReasoningOrAnyThinking) {
    // The two fields follow different rules. reasoning_content counts unless it is null or an
    // empty string, so 0 and [] count; thinking counts for anything but null, even false or "". A
    // message that is not an object gives false.
    const struct {
        const char* message;
        bool reasoning;
    } cases[] = {
        {R"({"content":"hi"})", false},
        {R"({"reasoning_content":null})", false},
        {R"({"reasoning_content":""})", false},
        {R"({"reasoning_content":"because"})", true},
        {R"({"reasoning_content":0})", true},
        {R"({"reasoning_content":[]})", true},
        {R"({"thinking":false})", true},
        {R"({"thinking":""})", true},
        {R"({"thinking":null})", false},
        {R"({"reasoning_content":null,"thinking":null})", false},
        {R"("reasoning_content")", false},
        {R"(null)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_reasoning_field(Json::parse(c.message)), c.reasoning) << c.message;
    }
}

class AiSettingsCommands : public ::testing::Test {
  protected:
    // The command table gets a pointer to the store in here. Members are destroyed in reverse
    // order, so declaring this before the table keeps the store alive longer.
    SavedSettings saved_settings;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    CommandTable table;

    void SetUp() override {
        AiCommandServices services;
        services.settings_store = &saved_settings.store;
        add_ai_commands(table, services);
    }

    CommandOutcome call(const std::string& name, const Json& args = Json::object()) {
        return call_page_command(table, state, app, name, args, "settings");
    }

    CommandOutcome save(const std::string& url, const std::string& key, const std::string& model) {
        return call("ai_save_settings", {{"apiUrl", url}, {"apiKey", key}, {"model", model}});
    }
};

TEST_F(AiSettingsCommands, GetSettingsMasksTheKey) {
    state.ai_api_url->set("https://api.x.com");
    state.ai_api_key->set("sk-1234567890");
    state.ai_model->set("m");
    state.is_reasoning_model->store(true);

    // The reply uses names such as api_url, while saving takes apiUrl; the two forms are not
    // interchangeable.
    EXPECT_EQ(call("ai_get_settings"),
              (CommandOutcome{true, R"({"api_key":"sk-1...7890","api_url":"https://api.x.com",)"
                                    R"("is_reasoning_model":true,"model":"m"})"}));
}

TEST_F(AiSettingsCommands, SaveStoresTextsAsSentAndWritesTheFile) {
    state.is_reasoning_model->store(true);

    // The surrounding spaces are deliberate: the texts must arrive in the state and in the file
    // untrimmed.
    EXPECT_EQ(save(" https://api.x.com ", "sk-secret-key", " m "), reply_null());

    EXPECT_EQ(state.ai_api_url->get(), " https://api.x.com ");
    EXPECT_EQ(state.ai_api_key->get(), "sk-secret-key");
    EXPECT_EQ(state.ai_model->get(), " m ");
    EXPECT_TRUE(state.is_reasoning_model->load()) << "only a detection changes the flag";
    const SettingsData saved = saved_settings.file_record();
    EXPECT_EQ(saved.ai_api_url, " https://api.x.com ");
    EXPECT_EQ(saved.ai_api_key, "sk-secret-key");
    EXPECT_EQ(saved.ai_model, " m ");
    // The record read back above holds the clear key, while the raw file text must not contain it,
    // so the protection has to be undone on loading.
    EXPECT_EQ(read_text(saved_settings.store.file_path()).find("sk-secret-key"), std::string::npos)
        << "the key is kept protected at rest";
}

TEST_F(AiSettingsCommands, SaveKeepsTheKeyWhenTheMaskedFormComesBack) {
    // The page only ever receives the masked key, so saving an untouched form sends the mask back.
    // A text equal to the mask of the stored key therefore keeps that key; any other text replaces
    // it, and an empty one clears it. With nothing stored the mask is empty, so "****" is taken as
    // a real key.
    const struct {
        std::string stored;
        std::string sent;
        std::string kept;
    } cases[] = {
        {"sk-1234567890", "sk-1...7890", "sk-1234567890"},
        {"short", "****", "short"},
        {"sk-1234567890", "sk-other-key", "sk-other-key"},
        {"sk-1234567890", "", ""},
        {"", "", ""},
        {"", "****", "****"},
    };
    for (const auto& c : cases) {
        state.ai_api_key->set(c.stored);
        EXPECT_EQ(save("u", c.sent, "m"), reply_null());
        EXPECT_EQ(state.ai_api_key->get(), c.kept) << c.stored << " / " << c.sent;
        EXPECT_EQ(saved_settings.file_record().ai_api_key, c.kept) << c.stored << " / " << c.sent;
    }
}

TEST_F(AiSettingsCommands, SaveReportsTheWriteErrorAndKeepsTheValues) {
    // An ordinary file in place of the folder makes the write fail.
    write_text(saved_settings.config, "a file where the settings folder belongs");

    const auto outcome = save("https://api.x.com", "sk-new", "m");

    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.json_text, "\"\"");
    // The state takes the new values even though the write failed, so state and file can differ
    // after an error.
    EXPECT_EQ(state.ai_api_url->get(), "https://api.x.com");
    EXPECT_EQ(state.ai_api_key->get(), "sk-new");
}

TEST_F(AiSettingsCommands, SendNeedsAllThreeSettingsAndChangesNothingWithout) {
    const struct {
        std::string url, key, model;
    } incomplete[] = {{"", "k", "m"}, {"u", "", "m"}, {"u", "k", ""}};
    // With a window present, the empty sink at the end shows that the refused sends emitted
    // nothing, not that a receiver was lacking.
    app.add_window("main");
    for (const auto& c : incomplete) {
        state.ai_api_url->set(c.url);
        state.ai_api_key->set(c.key);
        state.ai_model->set(c.model);

        const auto outcome = call("ai_send_message", {{"content", "hello"}});

        EXPECT_EQ(outcome, (CommandOutcome{false, "\"AI 配置不完整\""}));
        EXPECT_TRUE(state.chat_history->get().empty());
        EXPECT_FALSE(state.ai_generating->load());
    }
    EXPECT_EQ(app.sink().size(), 0u);
}

TEST_F(AiSettingsCommands, DetectionNeedsAllThreeSettings) {
    state.ai_api_url->set("http://127.0.0.1:9");
    state.ai_api_key->set("k");
    state.is_reasoning_model->store(true);

    // Address and key are set, so the model, left at its default, is what is missing. The refusal
    // must come before the flag or the file is touched.
    EXPECT_EQ(call("ai_detect_model_type"), (CommandOutcome{false, "\"AI 配置不完整\""}));
    EXPECT_TRUE(state.is_reasoning_model->load());
    EXPECT_FALSE(std::filesystem::exists(saved_settings.store.file_path()));
}

} // namespace
} // namespace capsulon
