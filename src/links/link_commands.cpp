#include "links/link_commands.h"

#include "app/app_state.h"
#include "links/launch_handler_app.h"
#include "links/link_opening.h"

#include <stdexcept>

namespace capsulon {

void add_link_commands(CommandTable& table, const LinkCommandServices& services) {
    if (!services.default_opener || services.launcher == nullptr) {
        throw std::logic_error("the link commands need an opener and a process launcher");
    }
    const DefaultOpener opener = services.default_opener;
    ProcessLauncher& launcher = *services.launcher;

    // Each of these starts a program (a browser or a handler): off the UI thread.
    table.add({"open_url",
               {arg::text("url")},
               CommandThread::worker,
               false,
               [opener](const CommandArgs& args) {
                   open_url(opener, args.text("url"));
                   return reply_null();
               }});
    table.add({"open_url_with_whitelist",
               {arg::state(), arg::text("url")},
               CommandThread::worker,
               false,
               [opener](const CommandArgs& args) {
                   // The shared domain list is never filled, so only the address check applies.
                   return reply_null_or_error(open_url_with_whitelist(opener, args.text("url")));
               }});
    table.add({"open_link_with_handler",
               {arg::state(), arg::text("url")},
               CommandThread::worker,
               false,
               [opener, &launcher](const CommandArgs& args) {
                   return reply_null_or_error(open_link_with_handler(
                       args.state().link_handlers, opener, launcher, args.text("url")));
               }});
    // Starts whatever program the settings page names: never from the capsule page.
    table.add({"test_link_handler",
               {arg::text("appPath")},
               CommandThread::worker,
               true,
               [&launcher](const CommandArgs& args) {
                   return reply_null_or_error(
                       launch_handler_app(launcher, args.text("appPath"), ""));
               }});
}

} // namespace capsulon
