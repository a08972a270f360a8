#pragma once
#include "platform/clipboard_reader.h"

#include <chrono>
#include <string>
#include <utility>

namespace capsulon::linux_host {

// The CLIPBOARD selection's text, asked for on the GTK main loop. A worker
// waits for the answer at most `timeout`, so a busy or stopped loop (or a
// clipboard owner that never answers) costs one skipped poll, not a hang.
class GtkClipboardReader final : public ClipboardReader {
  public:
    // `selection`: an X selection name; tests use one of their own, since the
    // CLIPBOARD selection is shared by everything on the display.
    explicit GtkClipboardReader(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                                std::string selection = "CLIPBOARD")
        : timeout_(timeout), selection_(std::move(selection)) {}

    std::optional<std::string> read_text() override;

  private:
    std::chrono::milliseconds timeout_;
    std::string selection_;
};

} // namespace capsulon::linux_host
