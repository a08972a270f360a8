/*
 * Keeps the desktop-wide hot keys and their handlers, one entry per accelerator text, so different
 * spellings of a key meet in the same entry. Keys are taken through the grabber, whose callback
 * leads back to deliver; that looks the handler up at each event, so a handler can be swapped
 * without a new grab. Pausing releases the grabs but keeps the entries, and resuming takes them
 * again.
 */
#include "app/hotkey_registry.h"

#include "app/hotkey_notation.h"

#include <utility>
#include <vector>

namespace capsulon {

namespace {

// A notation that parses and names a key that may be taken for the whole desktop.
HotkeyParse parse_grabbable(std::string_view notation) {
    HotkeyParse parsed = parse_hotkey(notation);
    // A notation that failed to parse keeps its own error; this one replaces only a successful
    // parse.
    if (parsed.key_spec && takes_typing(*parsed.key_spec)) {
        return HotkeyParse{std::nullopt,
                           "快捷键 \"" + std::string(notation) +
                               "\" 无效: 需要配合 Ctrl、Alt 或 Super 使用（功能键和媒体键除外），"
                               "否则会拦截在其他程序中的输入"};
    }
    return parsed;
}

} // namespace

HotkeyRegistry::HotkeyRegistry(KeyGrabber& grabber) : grabber_(grabber) {}

// The grabber is held by reference and called here, so it must outlive the registry. The callbacks
// it was given capture this registry.
HotkeyRegistry::~HotkeyRegistry() {
    unregister_all();
}

std::optional<std::string> HotkeyRegistry::register_key(std::string_view notation,
                                                        HotkeyHandler handler) {
    const HotkeyParse parsed = parse_grabbable(notation);
    if (!parsed.key_spec)
        return parsed.error;
    const std::string accelerator = hotkey_accelerator(*parsed.key_spec);
    // The first registration stays in force: after "Ctrl+K", a request for "Control+k" is refused
    // because both give "<Ctrl>k".
    if (handlers_.contains(accelerator))
        return "快捷键 \"" + hotkey_notation(*parsed.key_spec) + "\" 已经注册";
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
        // Copied because erasing the entry destroys the string that ungrab still needs.
        const std::string accelerator = handlers_.begin()->first;
        handlers_.erase(handlers_.begin());
        grabber_.ungrab(accelerator);
    }
}

std::optional<std::string> HotkeyRegistry::replace_key(std::string_view old_notation,
                                                       std::string_view new_notation,
                                                       HotkeyHandler handler) {
    // The new key is secured before the old one is released, so an error return leaves the old key
    // working.
    const HotkeyParse parsed = parse_grabbable(new_notation);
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
    // Compares accelerators, not notations: going from "Ctrl+K" to "Control+k" must not release
    // the key just kept.
    if (old_parsed.key_spec && hotkey_accelerator(*old_parsed.key_spec) != accelerator)
        unregister_key(old_notation);
    return std::nullopt;
}

void HotkeyRegistry::set_paused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    if (paused) {
        for (const auto& [accelerator, handler] : handlers_)
            grabber_.ungrab(accelerator);
        return;
    }
    // A key another program took meanwhile is ours no more.
    std::vector<std::string> lost;
    // Refused keys are collected first, since erasing inside this loop would invalidate its
    // iterator.
    for (const auto& [accelerator, handler] : handlers_) {
        if (grabber_.grab(accelerator, on_key(accelerator)))
            lost.push_back(accelerator);
    }
    for (const std::string& accelerator : lost)
        handlers_.erase(accelerator);
}

std::function<void(HotkeyState)> HotkeyRegistry::on_key(const std::string& accelerator) {
    // The accelerator is captured by value, so the callback does not depend on the map entry's
    // lifetime.
    return [this, accelerator](HotkeyState state) { deliver(accelerator, state); };
}

std::optional<std::string> HotkeyRegistry::grab(const std::string& accelerator,
                                                const std::string& notation,
                                                HotkeyHandler handler) {
    // Taken even while paused, so a refusal shows now rather than at resume.
    if (auto error = grabber_.grab(accelerator, on_key(accelerator)))
        return "无法注册快捷键 \"" + notation + "\": " + *error;
    if (paused_)
        grabber_.ungrab(accelerator);
    // Stored only after the grab succeeded, so a refusal leaves no entry behind.
    handlers_[accelerator] = std::make_shared<const HotkeyHandler>(std::move(handler));
    return std::nullopt;
}

void HotkeyRegistry::deliver(const std::string& accelerator, HotkeyState state) const {
    const auto found = handlers_.find(accelerator);
    if (found == handlers_.end())
        return;
    // This copy keeps the handler alive while it runs, even if it unregisters or replaces its own
    // key.
    const std::shared_ptr<const HotkeyHandler> handler = found->second;
    // Calling an empty std::function would throw.
    if (*handler)
        (*handler)(state);
}

} // namespace capsulon
