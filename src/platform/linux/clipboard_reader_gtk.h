#pragma once
#include "platform/clipboard_reader.h"

#include <chrono>

namespace capsulon::linux_host {

// The CLIPBOARD selection's text, asked for on the GTK main loop. A worker
// waits for the answer at most `timeout`, so a busy or stopped loop (or a
// clipboard owner that never answers) costs one skipped poll, not a hang.
class GtkClipboardReader final : public ClipboardReader {
  public:
    explicit GtkClipboardReader(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000))
        : timeout_(timeout) {}

    std::optional<std::string> read_text() override;

  private:
    std::chrono::milliseconds timeout_;
};

} // namespace capsulon::linux_host
