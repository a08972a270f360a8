/*
 * Registers the commands that set shared flags in AppState or tap a volume key. In each entry a
 * small lambda takes what it needs from the arguments or a captured key sender, calls the matching
 * function and replies null. The entries use CommandThread::ui, so the bodies run on the thread
 * that delivered the call and must stay short.
 */
#include "app/core_commands.h"

#include "app/app_state.h"
#include "platform/key_sender.h"

#include <stdexcept>

namespace capsulon {

void start_drag(AppState& state) {
    state.dragging->store(true);
}

void set_interacting(AppState& state, bool active) {
    state.interacting->store(active);
    if (active) {
        // Calling with true and then false leaves interacting false and hover_locked true.
        state.hover_locked->store(true);
    }
}

void ai_stop_generation(AppState& state) {
    state.ai_generating->store(false);
}

void media_volume_up(KeySender& keys) {
    tap_key(keys, MediaKey::volume_up);
}

void media_volume_down(KeySender& keys) {
    tap_key(keys, MediaKey::volume_down);
}

void add_core_commands(CommandTable& table, const CommandServices& services) {
    // Tested before the dereference and before the first add, so a failure leaves the table
    // without any of these entries.
    if (services.key_sender == nullptr) {
        throw std::logic_error("the core commands need a key sender");
    }
    // The lambdas below capture this reference, which binds to the sender itself and not to a
    // local, so they stay valid after this function returns for as long as the sender lives.
    KeySender& keys = *services.key_sender;

    table.add({"start_drag", {arg::state()}, CommandThread::ui, false, [](const CommandArgs& args) {
                   start_drag(args.state());
                   return reply_null();
               }});
    table.add({"set_interacting",
               {arg::state(), arg::boolean("active")},
               CommandThread::ui,
               false,
               [](const CommandArgs& args) {
                   // The key must match the one declared in the entry's argument list, as
                   // CommandArgs throws std::logic_error for an undeclared key.
                   set_interacting(args.state(), args.boolean("active"));
                   return reply_null();
               }});
    table.add({"ai_stop_generation",
               {arg::state()},
               CommandThread::ui,
               false,
               [](const CommandArgs& args) {
                   ai_stop_generation(args.state());
                   return reply_null();
               }});
    table.add({"media_volume_up", {}, CommandThread::ui, false, [&keys](const CommandArgs&) {
                   media_volume_up(keys);
                   return reply_null();
               }});
    table.add({"media_volume_down", {}, CommandThread::ui, false, [&keys](const CommandArgs&) {
                   media_volume_down(keys);
                   return reply_null();
               }});
}

} // namespace capsulon
