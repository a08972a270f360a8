#pragma once
// A clipboard whose text a test sets; counts the reads.
#include "platform/clipboard_reader.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace capsulon {

class FakeClipboardReader final : public ClipboardReader {
  public:
    std::optional<std::string> read_text() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return text_;
    }
    // Nullopt: nothing readable on the clipboard.
    void set_text(std::optional<std::string> text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    std::size_t reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::size_t reads_ = 0;
};

} // namespace capsulon
