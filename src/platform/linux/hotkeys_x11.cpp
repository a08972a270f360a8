#include "platform/linux/hotkeys_x11.h"

#include "platform/linux/ui_thread.h"
#include "platform/linux/x11_key_grabber.h"

#include <future>

namespace capsulon {

X11Hotkeys::X11Hotkeys()
    : main_thread_(std::this_thread::get_id()), grabber_(std::make_unique<X11KeyGrabber>()),
      registry_(std::make_unique<HotkeyRegistry>(*grabber_)) {}

X11Hotkeys::~X11Hotkeys() {
    // The registry releases its keys through the grabber, so it goes first.
    registry_.reset();
    grabber_.reset();
}

// GDK and its X connection belong to the main thread; other threads hand the work over.
template <typename Task> auto X11Hotkeys::on_main_thread(Task task) {
    if (std::this_thread::get_id() == main_thread_)
        return task();
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    // Through the main loop's own queue, whose lock orders the hand-over.
    linux_host::post_to_ui([&packaged] { packaged(); });
    return result.get();
}

std::optional<std::string> X11Hotkeys::register_key(std::string_view notation,
                                                    HotkeyHandler handler) {
    return on_main_thread([&] { return registry_->register_key(notation, std::move(handler)); });
}

void X11Hotkeys::unregister_key(std::string_view notation) {
    on_main_thread([&] { registry_->unregister_key(notation); });
}

void X11Hotkeys::unregister_all() {
    on_main_thread([&] { registry_->unregister_all(); });
}

std::optional<std::string> X11Hotkeys::replace_key(std::string_view old_notation,
                                                   std::string_view new_notation,
                                                   HotkeyHandler handler) {
    return on_main_thread(
        [&] { return registry_->replace_key(old_notation, new_notation, std::move(handler)); });
}

void X11Hotkeys::set_paused(bool paused) {
    on_main_thread([&] { registry_->set_paused(paused); });
}

} // namespace capsulon
