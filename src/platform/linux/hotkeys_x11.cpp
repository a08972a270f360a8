#include "platform/linux/hotkeys_x11.h"

#include <gtk/gtk.h>
#include <keybinder.h>

#include <future>
#include <map>
#include <mutex>

namespace capsulon {
namespace {

using KeyCallback = std::function<void(HotkeyState)>;

// keybinder sees only presses, so handlers never get a release here.
class KeybinderGrabber final : public KeyGrabber {
  public:
    KeybinderGrabber() {
        static std::once_flag initialised;
        std::call_once(initialised, [] { keybinder_init(); });
    }
    ~KeybinderGrabber() override {
        for (const auto& [accelerator, binding] : bindings_)
            keybinder_unbind(accelerator.c_str(), &KeybinderGrabber::on_key_press);
    }
    KeybinderGrabber(const KeybinderGrabber&) = delete;
    KeybinderGrabber& operator=(const KeybinderGrabber&) = delete;

    std::optional<std::string> grab(const std::string& accelerator, KeyCallback on_key) override {
        if (!keybinder_supported())
            return "global hot keys are not supported on this display";
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
        if (keyval == 0)
            return "the key " + accelerator + " is unknown";
        GdkKeymapKey* keys = nullptr;
        gint key_count = 0;
        const gboolean on_keyboard = gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &key_count);
        g_free(keys);
        if (!on_keyboard || key_count == 0)
            return "the key " + accelerator + " is not on this keyboard";
        if (bindings_.contains(accelerator))
            return "the key " + accelerator + " is grabbed twice";

        auto binding =
            std::make_unique<Binding>(std::make_shared<const KeyCallback>(std::move(on_key)));
        if (!keybinder_bind_full(accelerator.c_str(), &KeybinderGrabber::on_key_press,
                                 binding.get(), nullptr))
            return "the key " + accelerator + " is taken by another program";
        bindings_[accelerator] = std::move(binding);
        return std::nullopt;
    }

    void ungrab(const std::string& accelerator) override {
        const auto found = bindings_.find(accelerator);
        if (found == bindings_.end())
            return;
        keybinder_unbind(accelerator.c_str(), &KeybinderGrabber::on_key_press);
        bindings_.erase(found);
    }

  private:
    struct Binding {
        std::shared_ptr<const KeyCallback> on_key;
    };

    static void on_key_press(const char* /*keystring*/, void* user_data) {
        // A copy, so the callback survives its key being released inside it.
        const std::shared_ptr<const KeyCallback> on_key = static_cast<Binding*>(user_data)->on_key;
        (*on_key)(HotkeyState::pressed);
    }

    std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

struct MainLoopTask {
    std::function<void()> run;
};

gboolean run_main_loop_task(gpointer data) {
    static_cast<MainLoopTask*>(data)->run();
    return G_SOURCE_REMOVE;
}

void free_main_loop_task(gpointer data) {
    const std::unique_ptr<MainLoopTask> task(static_cast<MainLoopTask*>(data));
}

} // namespace

X11Hotkeys::X11Hotkeys()
    : main_thread_(std::this_thread::get_id()), grabber_(std::make_unique<KeybinderGrabber>()),
      registry_(std::make_unique<HotkeyRegistry>(*grabber_)) {}

X11Hotkeys::~X11Hotkeys() {
    // The registry releases its keys through the grabber, so it goes first.
    registry_.reset();
    grabber_.reset();
}

// Keybinder and GDK belong to the main thread; other threads hand the work over.
template <typename Task> auto X11Hotkeys::on_main_thread(Task task) {
    if (std::this_thread::get_id() == main_thread_)
        return task();
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    auto queued = std::make_unique<MainLoopTask>(MainLoopTask{[&packaged] { packaged(); }});
    // The main loop owns the task from here and frees it after the run.
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_main_loop_task, queued.release(),
                    &free_main_loop_task);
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

} // namespace capsulon
