#pragma once
// Argument kinds of the command channel and their extraction from a page call.
#include "app/json.h"
#include "links/link_handler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace capsulon {

struct AppState;
struct AppHandle;
struct WindowHandle;

enum class ArgKind {
    // Supplied by the native side; the key only appears in rejection texts.
    state,
    window,
    app,
    // Read from the page's arguments object by exact key.
    text,
    optional_text,
    boolean,
    optional_boolean,
    f64,
    optional_f64,
    f32,
    i64,
    i32,
    link_handler_list,
};

struct ArgSpec {
    std::string key;
    ArgKind kind;
    bool operator==(const ArgSpec&) const = default;
};

bool is_injected(ArgKind kind);
// "text", "optional f64", ...: for diagnostics and test messages.
std::string_view arg_kind_name(ArgKind kind);

// Short constructors for command table entries.
namespace arg {
inline ArgSpec state() {
    return {"state", ArgKind::state};
}
inline ArgSpec window() {
    return {"window", ArgKind::window};
}
inline ArgSpec app() {
    return {"app", ArgKind::app};
}
inline ArgSpec text(std::string key) {
    return {std::move(key), ArgKind::text};
}
inline ArgSpec optional_text(std::string key) {
    return {std::move(key), ArgKind::optional_text};
}
inline ArgSpec boolean(std::string key) {
    return {std::move(key), ArgKind::boolean};
}
inline ArgSpec optional_boolean(std::string key) {
    return {std::move(key), ArgKind::optional_boolean};
}
inline ArgSpec f64(std::string key) {
    return {std::move(key), ArgKind::f64};
}
inline ArgSpec optional_f64(std::string key) {
    return {std::move(key), ArgKind::optional_f64};
}
inline ArgSpec f32(std::string key) {
    return {std::move(key), ArgKind::f32};
}
inline ArgSpec i64(std::string key) {
    return {std::move(key), ArgKind::i64};
}
inline ArgSpec i32(std::string key) {
    return {std::move(key), ArgKind::i32};
}
inline ArgSpec link_handler_list(std::string key) {
    return {std::move(key), ArgKind::link_handler_list};
}
} // namespace arg

using ArgValue =
    std::variant<AppState*, std::shared_ptr<WindowHandle>, AppHandle*, std::string,
                 std::optional<std::string>, bool, std::optional<bool>, double,
                 std::optional<double>, float, std::int64_t, std::int32_t, LinkHandlers>;

// The extracted arguments of one call, looked up by key. Asking for a key the
// entry does not declare, or with another kind, is a programming error and
// throws std::logic_error (the command table test keeps entries honest).
class CommandArgs {
  public:
    void add(std::string key, ArgValue value);

    AppState& state() const;
    std::shared_ptr<WindowHandle> window() const;
    AppHandle& app() const;
    const std::string& text(std::string_view key) const;
    const std::optional<std::string>& optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    double f64(std::string_view key) const;
    std::optional<double> optional_f64(std::string_view key) const;
    float f32(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    std::int32_t i32(std::string_view key) const;
    const LinkHandlers& link_handlers(std::string_view key) const;

    std::size_t size() const { return values_.size(); }

  private:
    template <typename T> const T& get(std::string_view key) const;
    std::vector<std::pair<std::string, ArgValue>> values_;
};

// What one extraction reads from: the page's arguments and the injected values.
struct ArgSource {
    const Json* args = nullptr;           // null: no JSON arguments
    bool bytes_payload = false;           // the call carried raw bytes, not JSON
    AppState* state = nullptr;            // null: not registered
    std::shared_ptr<WindowHandle> window; // null: not a window of its own
    AppHandle* app = nullptr;
};

// Either the arguments in table order or the rejection text of the first failing one.
using ExtractResult = std::variant<CommandArgs, std::string>;
ExtractResult extract_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                                const ArgSource& source);

// One page value checked against its kind; the error is the detail of the
// "invalid args" text. `value` is null when the key is absent.
std::variant<ArgValue, std::string> read_page_value(std::string_view command,
                                                    const ArgSpec& arg_spec, const Json* value);

// Fixed rejection texts for injected values (not wrapped in "invalid args").
std::string state_not_registered_text(std::string_view key, std::string_view command);
std::string window_not_own_text();
std::string app_missing_text(std::string_view key, std::string_view command);

} // namespace capsulon
