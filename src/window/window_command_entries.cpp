/*
 * Fills the command table with the page's window commands. Each entry pairs a name and a list of
 * declared arguments with a handler for the UI thread, which reads its arguments, passes them on
 * with whatever services it captured, and returns a reply. State changes and window moves happen
 * in the called functions, so the handlers do little beyond unpacking. The services are checked
 * once, before the first entry is added, so a missing one leaves the table untouched.
 */
#include "window/window_command_entries.h"

#include "platform/window_shape.h"
#include "window/drawn_shape.h"
#include "window/window_commands.h"

#include <stdexcept>

namespace capsulon {

void add_window_commands(CommandTable& table, const WindowCommandServices& services) {
    // The shape is left out of this check: a window without a cut is allowed, and set_drawn_shape
    // copes with null below.
    if (services.animator == nullptr || services.context_menu == nullptr ||
        services.events == nullptr || services.clock == nullptr) {
        throw std::logic_error("the window commands need an animator, a menu, events and a clock");
    }
    // Handlers capture these references, which lead to the services themselves, so the `services`
    // struct need not outlive this call.
    WindowAnimator& animator = *services.animator;
    ContextMenu& menu = *services.context_menu;
    EventSink& events = *services.events;
    Clock& clock = *services.clock;

    table.add({"end_drag",
               {arg::window(), arg::state()},
               CommandThread::ui,
               false,
               [&animator](const CommandArgs& args) {
                   end_drag(*args.window(), args.state(), animator);
                   return reply_null();
               }});
    // Argument names are spelled twice, in the declaration and in the handler; change both
    // together.
    table.add({"drag_move",
               {arg::window(), arg::i32("dx"), arg::i32("dy")},
               CommandThread::ui,
               false,
               [](const CommandArgs& args) {
                   drag_move(*args.window(), args.i32("dx"), args.i32("dy"));
                   return reply_null();
               }});
    // The one entry here that answers with data; the others reply null.
    table.add(
        {"get_pending_urls", {arg::state()}, CommandThread::ui, false, [](const CommandArgs& args) {
             return reply_text_list(get_pending_urls(args.state()));
         }});
    table.add({"dismiss_capsulon",
               {arg::state(), arg::window()},
               CommandThread::ui,
               false,
               [&events](const CommandArgs& args) {
                   dismiss_capsulon(args.state(), events);
                   return reply_null();
               }});
    // A view other than time, lyric or agent is stored as time, with no error to the page.
    table.add({"set_current_view",
               {arg::state(), arg::text("view")},
               CommandThread::ui,
               false,
               [](const CommandArgs& args) {
                   set_current_view(args.state(), args.text("view"));
                   return reply_null();
               }});
    // The page sends no size here: it is looked up from the state's `agent_window_size`, unlike in
    // set_music_expanded.
    table.add({"set_agent_expanded",
               {arg::window(), arg::state(), arg::boolean("expanded")},
               CommandThread::ui,
               false,
               [&animator](const CommandArgs& args) {
                   set_agent_expanded(*args.window(), args.state(), animator,
                                      args.boolean("expanded"));
                   return reply_null();
               }});
    table.add({"set_drawn_shape",
               {arg::window(), arg::f64("x"), arg::f64("y"), arg::f64("width"), arg::f64("height"),
                arg::f64("radius"), arg::optional_f64("bar_x"), arg::optional_f64("bar_y"),
                arg::optional_f64("bar_width"), arg::optional_f64("bar_height"),
                arg::optional_f64("bar_radius"), arg::f64("view_width"), arg::f64("view_height"),
                arg::boolean("moving")},
               CommandThread::ui,
               false,
               [shape = services.shape](const CommandArgs& args) {
                   // The pointer is captured by value and may be null; the page's values are then
                   // dropped and the reply is still null.
                   if (shape != nullptr) {
                       shape->set_drawn_areas(drawn_areas_from_page(args));
                   }
                   return reply_null();
               }});
    // Here the animator is only asked whether it is resizing the window; the new height is set
    // directly.
    table.add({"sync_window_height",
               {arg::window(), arg::state(), arg::f64("height")},
               CommandThread::ui,
               false,
               [&animator](const CommandArgs& args) {
                   sync_window_height(*args.window(), args.state(), animator, args.f64("height"));
                   return reply_null();
               }});
    table.add({"set_minimized",
               {arg::window(), arg::state(), arg::boolean("minimized")},
               CommandThread::ui,
               false,
               [&animator](const CommandArgs& args) {
                   set_minimized(*args.window(), args.state(), animator, args.boolean("minimized"));
                   return reply_null();
               }});
    // The reply does not carry the choice: "minimize" reaches the page later, as an event.
    table.add({"show_context_menu",
               {arg::app(), arg::window()},
               CommandThread::ui,
               false,
               [&menu, &clock](const CommandArgs& args) {
                   show_context_menu(args.app(), menu, clock);
                   return reply_null();
               }});
    // Width and height are passed on as sent; set_panel_expanded bounds them.
    table.add({"set_music_expanded",
               {arg::window(), arg::state(), arg::boolean("expanded"), arg::f64("width"),
                arg::f64("height")},
               CommandThread::ui,
               false,
               [&animator](const CommandArgs& args) {
                   set_music_expanded(*args.window(), args.state(), animator,
                                      args.boolean("expanded"), args.f64("width"),
                                      args.f64("height"));
                   return reply_null();
               }});
}

} // namespace capsulon
