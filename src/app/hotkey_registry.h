#pragma once
#include "platform/hotkeys.h"

#include <map>
#include <memory>
#include <string>

namespace capsulon {

// The bookkeeping of global hot keys over a backend's KeyGrabber: parsing,
// one handler per key, and replacing a key without losing the old one when
// the new one is refused. Not thread-safe: call it, and let the grabber
// deliver key events, on one thread.
class HotkeyRegistry final : public HotkeyService {
  public:
    explicit HotkeyRegistry(KeyGrabber& grabber);
    ~HotkeyRegistry() override;
    HotkeyRegistry(const HotkeyRegistry&) = delete;
    HotkeyRegistry& operator=(const HotkeyRegistry&) = delete;

    std::optional<std::string> register_key(std::string_view notation,
                                            HotkeyHandler handler) override;
    void unregister_key(std::string_view notation) override;
    void unregister_all() override;
    std::optional<std::string> replace_key(std::string_view old_notation,
                                           std::string_view new_notation,
                                           HotkeyHandler handler) override;
    void set_paused(bool paused) override;

  private:
    std::function<void(HotkeyState)> on_key(const std::string& accelerator);
    std::optional<std::string> grab(const std::string& accelerator, const std::string& notation,
                                    HotkeyHandler handler);
    void deliver(const std::string& accelerator, HotkeyState state) const;

    KeyGrabber& grabber_;
    // By accelerator, so different spellings of one key meet. The handler is
    // shared so that a delivery survives the handler replacing itself.
    std::map<std::string, std::shared_ptr<const HotkeyHandler>> handlers_;
    // While paused the keys stay registered but the grabber holds none of them.
    bool paused_ = false;
};

} // namespace capsulon
