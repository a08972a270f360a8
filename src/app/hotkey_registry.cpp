#include "app/hotkey_registry.h"

#include "app/hotkey_notation.h"

#include <utility>

namespace capsulon {

HotkeyRegistry::HotkeyRegistry(KeyGrabber& grabber) : grabber_(grabber) {}

HotkeyRegistry::~HotkeyRegistry() {
    unregister_all();
}

std::optional<std::string> HotkeyRegistry::register_key(std::string_view notation,
                                                        HotkeyHandler handler) {
    const HotkeyParse parsed = parse_hotkey(notation);
    if (!parsed.key_spec)
        return parsed.error;
    const std::string accelerator = hotkey_accelerator(*parsed.key_spec);
    if (handlers_.contains(accelerator))
        return "hot key \"" + hotkey_notation(*parsed.key_spec) + "\" is already registered";
    return grab(accelerator, hotkey_notation(*parsed.key_spec), std::move(handler));
}

void HotkeyRegistry::unregister_key(std::string_view notation) {
    const HotkeyParse parsed = parse_hotkey(notation);
    if (!parsed.key_spec)
        return;
    const std::string accelerator = hotkey_accelerator(*parsed.key_spec);
    if (handlers_.erase(accelerator) > 0)
        grabber_.ungrab(accelerator);
}

void HotkeyRegistry::unregister_all() {
    while (!handlers_.empty()) {
        const std::string accelerator = handlers_.begin()->first;
        handlers_.erase(handlers_.begin());
        grabber_.ungrab(accelerator);
    }
}

std::optional<std::string> HotkeyRegistry::replace_key(std::string_view old_notation,
                                                       std::string_view new_notation,
                                                       HotkeyHandler handler) {
    const HotkeyParse parsed = parse_hotkey(new_notation);
    if (!parsed.key_spec)
        return parsed.error;
    const std::string accelerator = hotkey_accelerator(*parsed.key_spec);
    if (const auto held = handlers_.find(accelerator); held != handlers_.end()) {
        // Already ours: keep the grab, so the key never stops working.
        held->second = std::make_shared<const HotkeyHandler>(std::move(handler));
    } else if (auto error =
                   grab(accelerator, hotkey_notation(*parsed.key_spec), std::move(handler))) {
        return error;
    }
    const HotkeyParse old_parsed = parse_hotkey(old_notation);
    if (old_parsed.key_spec && hotkey_accelerator(*old_parsed.key_spec) != accelerator)
        unregister_key(old_notation);
    return std::nullopt;
}

std::optional<std::string> HotkeyRegistry::grab(const std::string& accelerator,
                                                const std::string& notation,
                                                HotkeyHandler handler) {
    auto error = grabber_.grab(
        accelerator, [this, accelerator](HotkeyState state) { deliver(accelerator, state); });
    if (error)
        return "could not register hot key \"" + notation + "\": " + *error;
    handlers_[accelerator] = std::make_shared<const HotkeyHandler>(std::move(handler));
    return std::nullopt;
}

void HotkeyRegistry::deliver(const std::string& accelerator, HotkeyState state) const {
    const auto found = handlers_.find(accelerator);
    if (found == handlers_.end())
        return;
    const std::shared_ptr<const HotkeyHandler> handler = found->second;
    if (*handler)
        (*handler)(state);
}

} // namespace capsulon
