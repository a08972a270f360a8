#pragma once
// The Linux webview host: GTK windows with a WebKitGTK view each, pages served
// from our own scheme, page calls in and events out.
#include "app/app_config.h"
#include "app/json.h"
#include "app/listener_registry.h"
#include "platform/event_sink.h"
#include "platform/linux/page_replies.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace capsulon::linux_host {

// One page call as it arrives from a page.
struct PageMessage {
    std::string name;
    Json args; // the argument object, its nesting already bounded
    std::string window_label;
};
// Returns false when the name is not one of the program's commands.
using CommandHandler = std::function<bool(const PageMessage&, const PageReply&)>;
// Opens an address with the system's default handler; an error text on failure.
using UriOpener = std::function<std::optional<std::string>(const std::string& uri)>;

struct PageWindow {
    std::string label;
    std::uint64_t page_id = 0;
    GtkWidget* window = nullptr; // owned by GTK; destroyed with the window
    WebKitWebView* view = nullptr;
};

struct HostState;

// The host's public face; every function must run on the UI thread unless noted.
class Host {
  public:
    Host(const AppContext& context, CommandHandler commands, UriOpener opener);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Creates a window from its declaration; returns false when it cannot.
    bool create_window(const WindowConfig& config);
    PageWindow* find_window(const std::string& label);
    // Shows and focuses "settings", or builds it.
    void open_settings();
    // `callback` runs when a window's page goes away: the window is closed or
    // its view starts another document. UI thread.
    void on_page_left(std::function<void(const std::string& label)> callback);
    // Any thread: delivers to every page listening at that moment, in emit order.
    EventSink& events();
    // Runs `script` in the page of window `label` and hands back its result as
    // JSON text (ok) or the exception's text. UI thread; for tests and tooling.
    void evaluate_script(const std::string& label, const std::string& script,
                         std::function<void(bool ok, std::string result)> done);
    // Any thread: ends the loop; run() then returns `code`.
    void request_exit(int code);
    int run_loop();

  private:
    std::unique_ptr<HostState> state_;
};

} // namespace capsulon::linux_host
