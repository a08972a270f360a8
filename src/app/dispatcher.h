#pragma once
// The one handler for the pages' own commands (not the framework's "plugin:" ones).
#include "app/command_args.h"
#include "app/command_reply.h"
#include "app/command_table.h"
#include "app/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

struct AppState;
struct AppHandle;
class WorkerPool;

struct PageCall {
    std::string name;
    // The arguments as parsed JSON; used when `raw_args` is not given.
    Json args;
    bool bytes_payload = false;
    std::string window_label;
    // The arguments as JSON text; when given, the dispatcher parses them itself.
    std::optional<std::string> raw_args;
};

using ReplyFn = std::function<void(CommandOutcome)>; // called exactly once, maybe from a worker

struct CommandContext {
    AppState* state = nullptr; // null before setup has registered it
    AppHandle* app = nullptr;
    // Null: those bodies run on the calling thread.
    WorkerPool* pool = nullptr;         // for `worker` bodies
    WorkerPool* network_pool = nullptr; // for `network` bodies
};

// Returns false (without replying) when `call.name` is not one of the table's
// commands; the host then rejects with command_not_found_text(). Otherwise the
// call is answered exactly once through `reply` (later, for pooled bodies).
// Pooled calls of one command from one window run one at a time, in the order
// they arrived, so the last value a page sends is the one that stays.
bool invoke_handler(const CommandTable& table, const CommandContext& context, const PageCall& call,
                    const ReplyFn& reply);

// "Command {} not found".
std::string command_not_found_text(std::string_view name);
// "命令 {} 只能在设置窗口中调用".
std::string settings_window_only_text(std::string_view name);

} // namespace capsulon
