#include "platform/linux/clipboard_reader_gtk.h"

#include "platform/linux/ui_thread.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <utility>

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

GtkClipboardReader::GtkClipboardReader(std::chrono::milliseconds timeout, std::string selection)
    : timeout_(timeout), selection_(std::move(selection)),
      clipboard_(gtk_clipboard_get(gdk_atom_intern(selection_.c_str(), FALSE))) {
    if (gdk_display_supports_selection_notification(gdk_display_get_default())) {
        owner_change_handler_ =
            g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
    }
}

GtkClipboardReader::~GtkClipboardReader() {
    if (owner_change_handler_ != 0) {
        g_signal_handler_disconnect(clipboard_, owner_change_handler_);
    }
}

void GtkClipboardReader::on_owner_change(GtkClipboard*, void*, void* self) {
    static_cast<GtkClipboardReader*>(self)->owner_changes_.fetch_add(1);
}

std::optional<std::uint64_t> GtkClipboardReader::change_count() const {
    if (owner_change_handler_ == 0) {
        return std::nullopt;
    }
    return owner_changes_.load();
}

std::optional<std::string> GtkClipboardReader::read_text() {
    if (on_ui_thread()) {
        // Waiting here would keep the loop from delivering the answer.
        gchar* text = gtk_clipboard_wait_for_text(clipboard_);
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string result(text);
        g_free(text);
        return result;
    }
    // A request that outlived its wait (a large clipboard on a busy desktop) is
    // waited for again rather than asked anew, so its transfer is never repeated
    // while it runs; but only while the clipboard has not changed since. After a
    // change its answer would be stale anyway, and an owner that never answers
    // (a frozen program) would hold every later copy back until GTK gives up on
    // it, so the new owner is asked at once and the old request left to expire.
    if (pending_ && pending_->at_change != change_count()) {
        pending_.reset();
    }
    if (!pending_) {
        auto promise = std::make_shared<TextPromise>();
        pending_ = PendingRead{promise->get_future(), change_count()};
        post_to_ui([promise, clipboard = clipboard_] {
            auto holder = std::make_unique<std::shared_ptr<TextPromise>>(promise);
            gtk_clipboard_request_text(clipboard, on_text, holder.release());
        });
    }
    if (pending_->answer.wait_for(timeout_) != std::future_status::ready) {
        return std::nullopt;
    }
    PendingRead done = std::move(*pending_);
    pending_.reset();
    if (done.at_change != change_count()) {
        return std::nullopt; // already stale: the next poll asks for the new content
    }
    return done.answer.get();
}

} // namespace capsulon::linux_host
