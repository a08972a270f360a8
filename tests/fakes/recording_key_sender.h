#pragma once
// A key sender that records presses and releases, for tests. Thread-safe.
#include "platform/key_sender.h"

#include <mutex>
#include <vector>

namespace capsulon {

struct KeyEvent {
    MediaKey key;
    bool pressed;
    bool operator==(const KeyEvent&) const = default;
};

class RecordingKeySender : public KeySender {
  public:
    void press(MediaKey key) override;
    void release(MediaKey key) override;
    std::vector<KeyEvent> events() const;

  private:
    mutable std::mutex mutex_;
    std::vector<KeyEvent> events_;
};

} // namespace capsulon
