/*
 * Runs the app's own registry and notation parser over a keyboard that is a map from accelerator
 * to callback. A registration goes through the registry, which grabs keys on the fake keyboard; a
 * press goes the other way, from notation to accelerator to the stored callback. FakeKeyGrabber
 * has no lock of its own and relies on the mutex that FakeHotkeys takes in its methods.
 */
#include "fakes/fake_hotkeys.h"

#include "app/hotkey_notation.h"

namespace capsulon {
namespace {
// Grabs are looked up by accelerator and not by the notation's text, so "Alt+O" and "alt+o" reach
// the same key. Nullopt means the notation did not parse.
std::optional<std::string> accelerator_of(std::string_view notation) {
    const HotkeyParse parsed = parse_hotkey(notation);
    if (!parsed.key_spec)
        return std::nullopt;
    return hotkey_accelerator(*parsed.key_spec);
}
} // namespace

std::optional<std::string> FakeKeyGrabber::grab(const std::string& accelerator,
                                                std::function<void(HotkeyState)> on_key) {
    // A returned text is the reason for the refusal, and nullopt means the key was grabbed. This
    // check comes first, so a key that is both held elsewhere and grabbed here reports the other
    // program.
    if (held_elsewhere_.contains(accelerator))
        return "该按键已被其他程序占用";
    // A second grab leaves the first callback in place.
    if (grabs_.contains(accelerator))
        return "the key is grabbed twice";
    // Held by shared pointer so that send can become a second owner; otherwise erasing the entry
    // during the call would destroy the function that is running.
    grabs_[accelerator] =
        std::make_shared<const std::function<void(HotkeyState)>>(std::move(on_key));
    return std::nullopt;
}

void FakeKeyGrabber::ungrab(const std::string& accelerator) {
    grabs_.erase(accelerator);
}

// Affects later grabs only: a key grabbed before this call stays grabbed and still receives send.
void FakeKeyGrabber::hold_by_other_program(const std::string& accelerator) {
    held_elsewhere_.insert(accelerator);
}

bool FakeKeyGrabber::send(const std::string& accelerator, HotkeyState state) {
    const auto found = grabs_.find(accelerator);
    if (found == grabs_.end())
        return false;
    const auto on_key = found->second; // survives an ungrab from inside the handler
    (*on_key)(state);
    return true;
}

std::vector<std::string> FakeKeyGrabber::grabbed() const {
    std::vector<std::string> keys;
    for (const auto& [accelerator, on_key] : grabs_)
        keys.push_back(accelerator);
    return keys;
}

std::optional<std::string> FakeHotkeys::register_key(std::string_view notation,
                                                     HotkeyHandler handler) {
    const std::lock_guard lock(mutex_);
    return registry_.register_key(notation, std::move(handler));
}

void FakeHotkeys::unregister_key(std::string_view notation) {
    const std::lock_guard lock(mutex_);
    registry_.unregister_key(notation);
}

void FakeHotkeys::unregister_all() {
    const std::lock_guard lock(mutex_);
    registry_.unregister_all();
}

std::optional<std::string> FakeHotkeys::replace_key(std::string_view old_notation,
                                                    std::string_view new_notation,
                                                    HotkeyHandler handler) {
    const std::lock_guard lock(mutex_);
    return registry_.replace_key(old_notation, new_notation, std::move(handler));
}

void FakeHotkeys::set_paused(bool paused) {
    const std::lock_guard lock(mutex_);
    registry_.set_paused(paused);
}

bool FakeHotkeys::press(std::string_view notation) {
    return send(notation, HotkeyState::pressed);
}

bool FakeHotkeys::release(std::string_view notation) {
    return send(notation, HotkeyState::released);
}

bool FakeHotkeys::send(std::string_view notation, HotkeyState state) {
    // Stays locked while the callback runs. The mutex is recursive, so a handler may register or
    // unregister keys on this thread, but it must not wait for another thread that calls this
    // object, since that thread cannot get the lock until the handler returns.
    const std::lock_guard lock(mutex_);
    const auto accelerator = accelerator_of(notation);
    return accelerator && keyboard_.send(*accelerator, state);
}

void FakeHotkeys::hold_by_other_program(std::string_view notation) {
    const std::lock_guard lock(mutex_);
    if (const auto accelerator = accelerator_of(notation))
        keyboard_.hold_by_other_program(*accelerator);
}

bool FakeHotkeys::is_registered(std::string_view notation) const {
    const std::lock_guard lock(mutex_);
    const auto accelerator = accelerator_of(notation);
    if (!accelerator)
        return false;
    // Asks the keyboard and not the registry, so the answer is whether the key is grabbed at this
    // moment.
    for (const std::string& grabbed : keyboard_.grabbed()) {
        if (grabbed == *accelerator)
            return true;
    }
    return false;
}

std::vector<std::string> FakeHotkeys::grabbed_accelerators() const {
    const std::lock_guard lock(mutex_);
    return keyboard_.grabbed();
}

} // namespace capsulon
