/*
 * Carries one page call from its name to its answer. invoke_handler finds the entry, applies the
 * window restriction, gathers the argument sources, extracts the arguments and then runs the body,
 * either directly or as a pool job. A refusal at any step after the lookup is sent through reply
 * and still returns true; false means that nothing was sent.
 */
#include "app/dispatcher.h"

#include "app/page_args.h"
#include "app/worker_pool.h"
#include "platform/app_handle.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace capsulon {

namespace {

bool needs_window(const CommandEntry& entry) {
    return std::any_of(entry.args.begin(), entry.args.end(),
                       [](const ArgSpec& arg_spec) { return arg_spec.kind == ArgKind::window; });
}

// Null means the body runs on the calling thread, which covers ui entries as well as a context
// that has no pool for the entry's kind.
WorkerPool* pool_for(const CommandEntry& entry, const CommandContext& context) {
    switch (entry.thread) {
    case CommandThread::worker:
        return context.pool;
    case CommandThread::network:
        return context.network_pool;
    case CommandThread::ui:
        break;
    }
    return nullptr;
}

// A body that throws is a fault of ours; the page still gets its one answer.
CommandOutcome run_body(const CommandEntry& entry, const CommandArgs& args) {
    // This also turns the std::logic_error of a body that asks CommandArgs for an undeclared key
    // into a rejection carrying its message.
    try {
        return entry.body(args);
    } catch (const std::exception& error) {
        return reply_error(error.what());
    }
}

} // namespace

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string settings_window_only_text(std::string_view name) {
    return "命令 " + std::string(name) + " 只能在设置窗口中调用";
}

bool invoke_handler(const CommandTable& table, const CommandContext& context, const PageCall& call,
                    const ReplyFn& reply) {
    const CommandEntry* entry = table.find(call.name);
    if (entry == nullptr) {
        return false;
    }
    // Refused before any parsing or extraction, so the page gets this text even when its arguments
    // are malformed too.
    if (entry->settings_window_only && call.window_label == "main") {
        reply(reply_error(settings_window_only_text(entry->name)));
        return true;
    }

    // Declared outside the branch because source.args may point into it until extraction is done.
    ParsedArgs parsed;
    if (call.raw_args && !call.bytes_payload) {
        parsed = parse_page_args(*call.raw_args);
    }
    ArgSource source;
    source.args = call.raw_args ? &parsed.value : &call.args;
    source.bytes_payload = call.bytes_payload;
    source.state = context.state;
    source.app = context.app;
    // The window is looked up only for entries that declare a window argument; for the others
    // source.window stays null.
    if (context.app != nullptr && needs_window(*entry)) {
        source.window = context.app->window(call.window_label);
    }

    auto extracted = extract_arguments(entry->name, entry->args, source);
    if (auto* rejection = std::get_if<std::string>(&extracted)) {
        reply(reply_error(*rejection));
        return true;
    }
    // Shared ownership lets a pool job keep the arguments after this function has returned, and
    // keeps the lambda copyable, as std::function requires.
    auto args = std::make_shared<CommandArgs>(std::move(std::get<CommandArgs>(extracted)));

    WorkerPool* const pool = pool_for(*entry, context);
    // The first argument of submit identifies the command and window together, such as
    // "start_drag\nmain". The newline keeps pairs apart that plain joining would merge, like "ab"
    // with "c" and "a" with "bc". The job copies reply, since the caller's reference may be gone
    // when it runs.
    if (pool != nullptr) {
        // The table outlives the pool's jobs: both live until the program ends.
        pool->submit(entry->name + '\n' + call.window_label,
                     [entry, args, reply] { reply(run_body(*entry, *args)); });
        return true;
    }
    reply(run_body(*entry, *args));
    return true;
}

} // namespace capsulon
