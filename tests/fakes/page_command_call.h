#pragma once
// Runs one command the way the host does for a page call. Header only: it
// checks with gtest, which only the test executables link.
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace capsulon {

// Calls `name` from the page in window `window_label`, with no worker pool so
// worker bodies run inline, and returns the reply; a call that is never
// answered comes back as a failure "no reply".
inline CommandOutcome call_page_command(const CommandTable& table, AppState& state, AppHandle& app,
                                        const std::string& name, Json args,
                                        const std::string& window_label) {
    CommandContext context{&state, &app, nullptr};
    PageCall page_call;
    page_call.name = name;
    page_call.args = std::move(args);
    page_call.window_label = window_label;
    std::optional<CommandOutcome> outcome;
    EXPECT_TRUE(invoke_handler(table, context, page_call, [&](CommandOutcome result) {
        outcome = std::move(result);
    })) << name;
    return outcome.value_or(CommandOutcome{false, "\"no reply\""});
}

} // namespace capsulon
