#pragma once
#include "platform/clipboard_reader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>

using GtkClipboard = struct _GtkClipboard;

namespace capsulon::linux_host {

// The CLIPBOARD selection's text, asked for on the GTK main loop. A worker
// waits for the answer at most `timeout`, so a busy or stopped loop (or a
// clipboard owner that never answers) costs one skipped poll, not a hang.
// Changes are counted from the display's selection-owner notices (XFixes):
// every copy, even by the program that owned the clipboard already, makes its
// owner set the selection again.
class GtkClipboardReader final : public ClipboardReader {
  public:
    // `selection`: an X selection name; tests use one of their own, since the
    // CLIPBOARD selection is shared by everything on the display.
    // Construct and destroy on the UI thread.
    explicit GtkClipboardReader(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                                std::string selection = "CLIPBOARD");
    ~GtkClipboardReader() override;
    GtkClipboardReader(const GtkClipboardReader&) = delete;
    GtkClipboardReader& operator=(const GtkClipboardReader&) = delete;

    std::optional<std::string> read_text() override;
    std::optional<std::uint64_t> change_count() const override;

  private:
    static void on_owner_change(GtkClipboard*, void* event, void* self);

    std::chrono::milliseconds timeout_;
    std::string selection_;
    GtkClipboard* clipboard_ = nullptr;
    unsigned long owner_change_handler_ = 0; // 0: the display sends no owner notices
    std::atomic<std::uint64_t> owner_changes_{0};

    // A request posted to the main loop, with the change count when it was made;
    // touched by the reading worker only.
    struct PendingRead {
        std::future<std::optional<std::string>> answer;
        std::optional<std::uint64_t> at_change;
    };
    std::optional<PendingRead> pending_;
};

} // namespace capsulon::linux_host
