/*
 * Shows the program's pages in GTK windows with a WebKit view each, serves their files from the
 * asset table under a private URI scheme, and links page scripts to native code. A page call
 * arrives as JSON text, is matched to its window by label, and goes to a builtin or to the command
 * handler, which answers through the reply it was given. Native events go the other way: the pacer
 * hands them back for sending, they are recorded for replay, then run as scripts in the pages that
 * listen. Windows, listeners and signal handlers share one HostState, whose address must stay
 * valid as long as callbacks hold it.
 */
#include "platform/linux/host.h"

#include "app/assets.h"
#include "app/event_replay.h"
#include "app/events.h"
#include "app/json.h"
#include "app/page_args.h"
#include "app/permissions.h"
#include "app/text_format.h"
#include "platform/linux/event_pacer.h"
#include "platform/linux/opener.h"
#include "platform/linux/stale_picture.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web_view_rendering.h"
#include "platform/linux/window_placement.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <utility>
#include <vector>

namespace capsulon::linux_host {
namespace {

constexpr const char* kScheme = "capsulon";
// No trailing slash: page addresses are built as origin, slash and page name, and asset lookup
// strips exactly this prefix, leaving a path that begins with the slash.
constexpr std::string_view kOrigin = "capsulon://localhost";
constexpr const char* kChannel = "capsulon";

bool is_own_page_uri(std::string_view uri) {
    return uri == kOrigin || uri.starts_with(std::string(kOrigin) + "/");
}

// Page replies are JSON text, so plain wording has to be quoted and escaped first: the text gone
// becomes "gone" with its quotes.
std::string json_string(std::string_view text) {
    return to_json_text(Json(std::string(text)));
}

} // namespace

// The user data of a window's signal handlers. It holds the label and not the PageWindow, so a
// handler that runs after the window has left the table finds nothing instead of following a dead
// pointer.
struct WindowBinding {
    HostState* host;
    std::string label;
};

// Everything the callbacks need, kept behind one heap address. The scheme handler, the policy
// handler, the pacer and the window bindings all hold plain pointers to it, so it must neither
// move nor go before them.
struct HostState final : EventSink {
    AppContext context;
    CommandHandler commands;
    UriOpener opener;
    // Page calls not answered yet; the WebKit objects never leave this table.
    std::shared_ptr<PendingReplies> replies = std::make_shared<PendingReplies>();
    // Owned here: created in the Host constructor and released in its destructor, after the
    // windows table has been cleared.
    WebKitWebContext* web_context = nullptr;
    // Keyed by label, one window for each. The PageWindow sits behind a pointer, so its address
    // holds while other windows come and go.
    std::map<std::string, std::unique_ptr<PageWindow>> windows;
    // Grows with each window and is not trimmed when one closes, because signal handlers keep raw
    // pointers to the entries. Reopening a label adds a fresh binding.
    std::vector<std::unique_ptr<WindowBinding>> bindings;
    ListenerRegistry listeners;
    // Touched on the UI thread only, so it always matches what the pages were sent.
    EventReplay replay;
    // Counts up and is not wound back, so a window reopened under an old label gets a new id and
    // cannot inherit the listeners of the earlier one.
    std::uint64_t next_page_id = 1;
    int exit_code = 0;
    // May be empty; both places that call it test it first.
    std::function<void(const std::string& label)> page_left;

    // Native events reach the pages through the pacer (see event_pacer.h).
    std::unique_ptr<EventPacer> pacer;

    void deliver(const std::string& name, const std::string& payload_json) override {
        pacer->push(name, payload_json);
    }

    // The pacer's sending step, on the UI thread.
    void send_paced(const QueuedEvent& event) {
        // Recorded before the listeners are looked up, so an event that no page hears yet can
        // still be replayed to a later subscriber.
        replay.record(event.name, event.payload_json);
        // The labels are taken afresh for each event, so windows opened or closed while the event
        // waited in the pacer are accounted for.
        for (const auto& delivery : listeners.deliveries(event.name, page_labels(), std::nullopt)) {
            PageWindow* window = window_by_page(delivery.page);
            if (window == nullptr || window->view == nullptr || delivery.targets.empty()) {
                continue;
            }
            const auto script = dispatch_script(event.name, event.payload_json, delivery.targets);
            // The pacer supplies the completion callback, so it learns when this script has
            // finished. dispatch_to passes none, which is why paced events are not sent through
            // it.
            const EventPacer::ScriptHook hook = pacer->track_script();
            webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, hook.callback, hook.data);
        }
    }

    // A snapshot from page id to label, the reverse of the windows table, in the form the listener
    // registry takes to match targets against open pages.
    std::map<std::uint64_t, std::string> page_labels() const {
        std::map<std::uint64_t, std::string> labels;
        for (const auto& [label, window] : windows) {
            labels.emplace(window->page_id, label);
        }
        return labels;
    }

    // A linear search, since the table is keyed by label. Null means that no open window has this
    // id, and callers must check for it.
    PageWindow* window_by_page(std::uint64_t page_id) {
        for (auto& [label, window] : windows) {
            if (window->page_id == page_id) {
                return window.get();
            }
        }
        return nullptr;
    }

    // The path for events that pages emit: it goes round both the pacer and the replay record, so
    // such an event reaches present listeners only and is not repeated to later ones. An empty
    // `only` sets no limit on the target.
    void deliver_now(const std::string& name, const std::string& payload_json,
                     const std::optional<ListenerTarget>& only) {
        for (const auto& delivery : listeners.deliveries(name, page_labels(), only)) {
            if (PageWindow* window = window_by_page(delivery.page)) {
                dispatch_to(*window, name, payload_json, delivery.targets);
            }
        }
    }

    static void dispatch_to(const PageWindow& window, const std::string& name,
                            const std::string& payload_json,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets) {
        // Without targets there is nothing to call, so no script is sent. Replay relies on this
        // when its filter leaves the list empty.
        if (window.view == nullptr || targets.empty()) {
            return;
        }
        const auto script = dispatch_script(name, payload_json, targets);
        webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // The listeners of `event` in one page that a native emit would reach now.
    std::vector<std::pair<std::uint64_t, std::uint64_t>>
    page_targets(const PageWindow& window, const std::string& event) const {
        // Offering the registry a map with this single page limits the answer to it, so the first
        // delivery, if there is one, is the page's own.
        const auto found =
            listeners.deliveries(event, {{window.page_id, window.label}}, std::nullopt);
        return found.empty() ? std::vector<std::pair<std::uint64_t, std::uint64_t>>{}
                             : found.front().targets;
    }

    // A new subscription is told the state announced before it at once: the new
    // listener gets the remembered payload of its event, and the page's other
    // listeners what was announced after it (see EventReplay::replay_for).
    void replay_to_new_listener(const PageWindow& window, const std::string& event,
                                std::uint64_t listener_id) {
        // Lets the replay ask which events this page listens to at present. The new subscription
        // is already registered by now, so its own event can count.
        const auto page_hears = [&](std::string_view name) {
            return !page_targets(window, std::string(name)).empty();
        };
        for (const auto& remembered : replay.replay_for(event, page_hears)) {
            auto targets = page_targets(window, remembered.name);
            if (remembered.name == event) {
                // Other listeners of the same event must not hear the old payload twice. With new
                // listener 7, the targets (30, 5) and (31, 7) shrink to (31, 7) alone.
                std::erase_if(targets,
                              [&](const auto& target) { return target.second != listener_id; });
            }
            dispatch_to(window, remembered.name, remembered.payload_json, targets);
        }
    }

    void handle_builtin(PageWindow& window, const std::string& name, const Json& args,
                        const PageReply& reply);
    void handle_message(WindowBinding& binding, const std::string& text, const PageReply& reply);
};

namespace {

// Absent key, wrong type and arguments that are no object all come back as nullopt, so callers
// need a single test. An empty string counts as present.
std::optional<std::string> string_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
        return std::nullopt;
    }
    return args[key].get<std::string>();
}

} // namespace

void HostState::handle_builtin(PageWindow& window, const std::string& name, const Json& args,
                               const PageReply& reply) {
    // Dereferenced without a test below: the caller must already have parsed the name
    // successfully, as handle_message does before it comes here.
    const auto builtin = parse_builtin_name(name);
    // Plugin and command joined by a bar make one key for the comparisons below, for example
    // event|listen.
    const auto command = builtin->plugin + "|" + builtin->command;
    const auto reject = [&](std::string_view text) { reply(false, json_string(text)); };

    if (command == "event|listen") {
        if (!args.is_object()) {
            return reject("invalid listen arguments");
        }
        const auto event = string_arg(args, "event");
        const auto target = parse_listener_target(args.value("target", Json()));
        // The handler must be an unsigned number; a negative or fractional one is refused here,
        // before the conversion to 64 bits.
        if (!event || !is_valid_event_name(*event) || !target || !args.contains("handler") ||
            !args["handler"].is_number_unsigned()) {
            return reject("invalid listen arguments");
        }
        const auto id =
            listeners.listen(window.page_id, *event, *target, args["handler"].get<std::uint64_t>());
        reply(true, to_json_text(Json(id)));
        // At once, not from a later task: a live event queued meanwhile then still
        // arrives after the older state it replaces.
        return replay_to_new_listener(window, *event, id);
    }
    if (command == "event|unlisten") {
        const auto event = string_arg(args, "event");
        if (!event || !args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
            return reject("invalid unlisten arguments");
        }
        // The page id comes from the calling window and not from the arguments, so a page names
        // only the event and the listener id.
        listeners.unlisten(window.page_id, *event, args["eventId"].get<std::uint64_t>());
        return reply(true, "null");
    }
    if (command == "event|emit" || command == "event|emit_to") {
        const auto event = string_arg(args, "event");
        if (!event || !is_valid_event_name(*event)) {
            return reject("invalid event name");
        }
        // Stays empty for a plain emit, which then reaches matching listeners in all open pages;
        // emit_to must supply a target that parses.
        std::optional<ListenerTarget> only;
        if (command == "event|emit_to") {
            only = parse_listener_target(args.value("target", Json()));
            if (!only) {
                return reject("invalid emit target");
            }
        }
        // A missing payload is sent as JSON null, so listeners still get a well-formed value.
        const auto payload = args.contains("payload") ? args["payload"] : Json();
        deliver_now(*event, to_json_text(payload), only);
        return reply(true, "null");
    }
    if (command == "opener|open_url") {
        const auto url = string_arg(args, "url");
        if (!url) {
            return reject("invalid open_url arguments");
        }
        // The scope names no program, so a request that names one is never allowed.
        const auto with = string_arg(args, "with");
        if (with && !with->empty()) {
            return reject(opener_refusal(*url) + " with " + *with);
        }
        // The scope is checked before the opener runs, so an address outside it never reaches the
        // desktop.
        if (!opener_scope_allows(*url)) {
            return reject(opener_refusal(*url));
        }
        // The opener returns an error text on failure and nothing on success; the text is passed
        // to the page as the rejection.
        if (auto error = opener(*url)) {
            return reject(*error);
        }
        return reply(true, "null");
    }
    if (command == "resources|close") {
        // No page-visible resources exist; closing one is a no-op.
        return reply(true, "null");
    }
    // Reached when a name parsed as a builtin and was permitted but has no branch above. Only the
    // command part is named: for event|foo the text is "Command foo not found".
    reject(fill("Command {} not found", {builtin->command}));
}

void HostState::handle_message(WindowBinding& binding, const std::string& text,
                               const PageReply& reply) {
    // The window is looked up again for each call, because the binding outlives it and a late
    // message may find it closed.
    const auto found = windows.find(binding.label);
    if (found == windows.end() || found->second->view == nullptr) {
        return reply(false, json_string("window is gone"));
    }
    PageWindow& window = *found->second;
    const char* uri = webkit_web_view_get_uri(window.view);
    // Judged by the address the view shows at this moment. A view without an address counts as
    // foreign.
    const bool own_page = uri != nullptr && is_own_page_uri(uri);

    // Refused before it is parsed: writing a value back out recurses once per level.
    if (nests_deeper_than(text, max_page_call_depth)) {
        return reply(false, json_string(nesting_refusal_text()));
    }
    Json message = parse_page_json(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        return reply(false, json_string("malformed page call"));
    }
    const auto name = message["cmd"].get<std::string>();
    // Missing arguments become an empty object, while an explicit null stays null; handlers may
    // therefore still meet a value that is no object.
    const Json args = message.contains("args") ? message["args"] : Json::object();

    // Builtins come before the test for own pages, since their permission check takes the page's
    // origin into account itself. Commands of the program have no such check and depend on the
    // test below.
    if (parse_builtin_name(name)) {
        if (auto refusal = check_builtin_permission(name, {window.label, own_page})) {
            return reply(false, json_string(*refusal));
        }
        return handle_builtin(window, name, args, reply);
    }
    if (!own_page) {
        return reply(false, json_string("page calls are accepted only from Capsulon's own pages"));
    }
    const PageMessage call{name, args, window.label};
    // A true result means the handler has taken the call and will use the reply, perhaps later. On
    // false the reply is given here, so an unknown command does not leave the page waiting.
    if (!commands || !commands(call, reply)) {
        reply(false, json_string(fill("Command {} not found", {name})));
    }
}

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    // The conversion allocates, so the text is copied and the original freed at once. A message
    // that is not a string goes on as empty text.
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string text = raw != nullptr ? raw : "";
    g_free(raw);

    // The reply and its context stay in the UI thread's table; the answer that
    // may come from a worker carries only the call's number.
    const PageReply answer = binding->host->replies->track(reply, jsc_value_get_context(value));
    // An exception must never unwind into WebKit's signal emission.
    try {
        binding->host->handle_message(*binding, text, answer);
    } catch (const std::exception& error) {
        answer(false, json_string(std::string("page call failed: ") + error.what()));
    } catch (...) {
        answer(false, json_string("page call failed"));
    }
    // Tells WebKit that the message is handled and that the reply may follow after this handler
    // has returned.
    return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<HostState*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path = uri;
    if (path.starts_with(kOrigin)) {
        path.remove_prefix(kOrigin.size());
    } else if (const auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
        path.remove_prefix(scheme_end + 3);
        const auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    const auto response = serve_asset(host->context.assets, path);
    // An asset that is not found ends the request with an error and not with a page. The request
    // takes its own copy of the error, so ours is freed here.
    if (!response.found) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the data, so the stream does not depend on `response`, which is gone when
    // this function returns while WebKit may still be reading.
    GBytes* bytes = g_bytes_new(response.bytes.data(), response.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.bytes.size()));
    webkit_uri_scheme_response_set_status(reply, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Set apart from the type above, which WebKit uses but does not show the page.
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* host = static_cast<HostState*>(data);
    // Only navigations and new windows are judged here. FALSE leaves other decisions, such as
    // those about responses, to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw_uri != nullptr ? raw_uri : "";
    // A new-window request is not let through even for an own page: windows come from
    // create_window alone, which gives them a label and a binding.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page_uri(uri)) {
        return FALSE; // our own pages load normally
    }
    // Nothing leaves our scheme; a link the user clicked goes to the default handler.
    webkit_policy_decision_ignore(decision);
    // Both conditions matter: without the gesture, a page's script could start the desktop's
    // handler by navigating on its own.
    if (webkit_navigation_action_is_user_gesture(action) && opener_scope_allows(uri)) {
        if (auto error = host->opener(uri)) {
            g_printerr("[open_url] %s: %s\n", uri.c_str(), error->c_str());
        }
    }
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    // Commit is the point where the new document replaces the old one. Dropping listeners earlier
    // would silence a page whose navigation might still fail.
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    // A new document starts with no subscriptions.
    if (auto found = binding->host->windows.find(binding->label);
        found != binding->host->windows.end()) {
        // The page id belongs to the window and survives navigation, so the listeners have to be
        // cleared explicitly.
        binding->host->listeners.forget_page(found->second->page_id);
    }
    if (binding->host->page_left) {
        binding->host->page_left(binding->label);
    }
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    auto& windows = binding->host->windows;
    if (auto found = windows.find(binding->label); found != windows.end()) {
        // The id is read before the erase, which destroys the PageWindow that holds it. The
        // callback below then runs with the label already free.
        binding->host->listeners.forget_page(found->second->page_id);
        windows.erase(found);
    }
    if (binding->host->page_left) {
        binding->host->page_left(binding->label);
    }
}

gboolean draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the pixels, alpha included; with the default OVER operator a fully clear
    // colour would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // FALSE lets GTK go on to draw the web view over the cleared surface.
    return FALSE;
}

void on_realize_without_shadow(GtkWidget* widget, gpointer) {
    // Compositors draw a rectangular shadow unless told otherwise.
    const gulong none = 0;
    // GDK expects 32-bit property items as an array of longs, hence the gulong even where a long
    // has 64 bits. The count is one item.
    gdk_property_change(gtk_widget_get_window(widget),
                        gdk_atom_intern_static_string("_COMPTON_SHADOW"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(&none), 1);
}

GdkPixbuf* pixbuf_of_icon(const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.data(), icon.size());
    // Eight bits for each of four channels, 16 by 16 pixels: a row takes 64 bytes and the icon
    // must hold 1024. The pixbuf keeps its own reference to the bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

} // namespace

Host::Host(const AppContext& context, CommandHandler commands, UriOpener opener)
    : state_(std::make_unique<HostState>()) {
    HostState* state = state_.get();
    state_->pacer = std::make_unique<EventPacer>(
        [state](const QueuedEvent& event) { state->send_paced(event); });
    state_->context = context;
    state_->commands = std::move(commands);
    state_->opener = std::move(opener);
    // Ephemeral: the pages leave no cache or storage on disk.
    state_->web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(state_->web_context, kScheme, on_scheme_request,
                                           state_.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state_->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    GdkPixbuf* icon = pixbuf_of_icon(state_->context.default_window_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

Host::~Host() {
    // The destroy handler erases from this same table, so it is disconnected before the table is
    // cleared. As a result the page-left callback does not run when the host itself goes away.
    for (auto& [label, window] : state_->windows) {
        g_signal_handlers_disconnect_matched(window->window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(on_window_destroyed),
                                             nullptr);
    }
    state_->windows.clear();
    g_object_unref(state_->web_context);
}

bool Host::create_window(const WindowConfig& config) {
    // A label already in use is refused before anything is built, so the existing window is left
    // as it was.
    if (state_->windows.contains(config.label)) {
        return false;
    }
    auto binding = std::make_unique<WindowBinding>(WindowBinding{state_.get(), config.label});
    WindowBinding* bound = binding.get();
    state_->bindings.push_back(std::move(binding));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) {
        return false;
    }
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(config.width),
                                static_cast<gint>(config.height));
    if (!config.resizable) {
        // Fixed for the user; the program still sizes it (window_placement.h).
        hold_window_size(GTK_WINDOW(window), WindowExtent{config.width, config.height});
    }
    // The limit applies only when both sides are positive; a single one is ignored.
    if (config.min_width > 0 && config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(config.min_width);
        geometry.min_height = static_cast<gint>(config.min_height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // Placement needs both coordinates, otherwise the window manager chooses. Rounding is to the
    // nearest, halves away from zero: -10.5 becomes -11.
    if (config.x && config.y) {
        gtk_window_move(GTK_WINDOW(window), static_cast<gint>(std::lround(*config.x)),
                        static_cast<gint>(std::lround(*config.y)));
    }
    // The visual must be chosen before the window is realized. Where the screen has no RGBA
    // visual, the window keeps its default one.
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(window, visual);
        }
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(draw_transparent), nullptr);
    }
    if (!config.shadow) {
        // Waits for realize, since the GdkWindow that carries the property does not exist before
        // it.
        g_signal_connect(window, "realize", G_CALLBACK(on_realize_without_shadow), nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                           nullptr);
    // The part after the double colon is the channel name and must match kChannel, or page calls
    // would not reach the handler.
    g_signal_connect(content, "script-message-with-reply-received::capsulon",
                     G_CALLBACK(on_script_message), bound);
    WebKitUserScript* click_script =
        webkit_user_script_new(opener_click_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, click_script);
    webkit_user_script_unref(click_script);

    // The context and the content manager can only be set at construction. The view takes its own
    // reference to the manager, so ours is dropped next.
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state_->web_context,
                                     "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    apply_web_view_rendering(settings);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (config.transparent) {
        // The view paints an opaque background of its own, which would cover the cleared window.
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
        leave_out_stale_pictures(view);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state_.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bound);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), bound);

    auto page = std::make_unique<PageWindow>();
    page->label = config.label;
    page->page_id = state_->next_page_id++;
    page->window = window;
    page->view = view;
    // Entered before the load starts, so that the first commit and the first page calls find the
    // window under its label.
    state_->windows.emplace(config.label, std::move(page));

    const auto uri = std::string(kOrigin) + "/" + config.page;
    webkit_web_view_load_uri(view, uri.c_str());
    if (config.visible) {
        gtk_widget_show_all(window);
        if (config.focus) {
            gtk_window_present(GTK_WINDOW(window));
        }
    }
    return true;
}

PageWindow* Host::find_window(const std::string& label) {
    const auto found = state_->windows.find(label);
    return found == state_->windows.end() ? nullptr : found->second.get();
}

// A settings window that exists is shown and raised, keeping its page state; otherwise a new one
// is made.
void Host::open_settings() {
    if (PageWindow* existing = find_window("settings")) {
        gtk_widget_show(existing->window);
        gtk_window_present(GTK_WINDOW(existing->window));
        return;
    }
    create_window(settings_window_config());
}

// Holds one callback; a second call replaces the first. It runs at each committed load, a window's
// first included, and when a window is destroyed.
void Host::on_page_left(std::function<void(const std::string& label)> callback) {
    state_->page_left = std::move(callback);
}

EventSink& Host::events() {
    return *state_;
}

namespace {

using ScriptDone = std::function<void(bool ok, std::string result)>;

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the callback that evaluate_script released, so it is freed on both the failing
    // and the successful path.
    std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        (*done)(false, error != nullptr ? error->message : "script failed");
        g_clear_error(&error);
        return;
    }
    // The result is passed on as compact JSON; a value with no JSON form is reported as null and
    // still counts as success.
    char* json = jsc_value_to_json(value, 0);
    (*done)(true, json != nullptr ? json : "null");
    g_free(json);
    g_object_unref(value);
}

} // namespace

void Host::evaluate_script(const std::string& label, const std::string& script,
                           std::function<void(bool ok, std::string result)> done) {
    PageWindow* window = find_window(label);
    if (window == nullptr) {
        // With no such window `done` runs before this function returns; otherwise it runs later
        // from the main loop. Callers must cope with both.
        done(false, "no window " + label);
        return;
    }
    auto callback = std::make_unique<ScriptDone>(std::move(done));
    webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_script_finished, callback.release());
}

void Host::request_exit(int code) {
    HostState* state = state_.get();
    // The code is stored and the loop ended in one UI job, so run_loop reads the finished value.
    // The job holds the bare state pointer, so the host must still exist when it runs.
    post_to_ui([state, code] {
        state->exit_code = code;
        gtk_main_quit();
    });
}

int Host::run_loop() {
    gtk_main();
    return state_->exit_code;
}

} // namespace capsulon::linux_host
