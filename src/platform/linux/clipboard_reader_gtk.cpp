#include "platform/linux/clipboard_reader_gtk.h"

#include "platform/linux/ui_thread.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace capsulon::linux_host {
namespace {

using TextPromise = std::promise<std::optional<std::string>>;

// Owns the promise while GTK holds it as callback data; GTK always calls back,
// with null text when there is none.
void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    const std::unique_ptr<std::shared_ptr<TextPromise>> holder(
        static_cast<std::shared_ptr<TextPromise>*>(data));
    (*holder)->set_value(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
}

} // namespace

std::optional<std::string> GtkClipboardReader::read_text() {
    if (on_ui_thread()) {
        // Waiting here would keep the loop from delivering the answer.
        gchar* text = gtk_clipboard_wait_for_text(
            gtk_clipboard_get(gdk_atom_intern(selection_.c_str(), FALSE)));
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string result(text);
        g_free(text);
        return result;
    }
    auto promise = std::make_shared<TextPromise>();
    auto answer = promise->get_future();
    post_to_ui([promise, selection = selection_] {
        auto holder = std::make_unique<std::shared_ptr<TextPromise>>(promise);
        gtk_clipboard_request_text(gtk_clipboard_get(gdk_atom_intern(selection.c_str(), FALSE)),
                                   on_text, holder.release());
    });
    if (answer.wait_for(timeout_) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

} // namespace capsulon::linux_host
