#pragma once
// A clipboard whose text a test sets; counts the reads. With change counting
// turned on, every set_text raises the change count, as a new copy does.
#include "platform/clipboard_reader.h"

#include <cstddef>
#include <cstdint>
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
    std::optional<std::uint64_t> change_count() const override {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    // Nullopt: nothing readable on the clipboard.
    void set_text(std::optional<std::string> text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        if (changes_) {
            ++*changes_;
        }
    }
    void count_changes() {
        std::lock_guard lock(mutex_);
        changes_ = 0;
    }
    std::size_t reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<std::uint64_t> changes_;
    std::size_t reads_ = 0;
};

} // namespace capsulon
