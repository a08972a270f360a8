/*
 * Turns accelerator text into passive key grabs on the X root window and sends the key events to
 * callbacks. grab() parses the text, has the keyboard layout find the key code and modifiers, and
 * stores a binding; a GDK filter then hands root-window key events to deliver(). Layout events
 * pass through the same filter, which queues one idle call to follow_layout() to work the chords
 * out again. bindings_ is the shared state: several accelerators may rest on one chord, so before
 * a grab is taken or given up, chord_in_use() is asked whether another binding holds it.
 */
#include "platform/linux/x11_key_grabber.h"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>

#include <string_view>
#include <utility>

namespace capsulon {
namespace {

// The modifier bits of an event that can decide a match. Caps Lock and the pointer buttons also
// appear in the event state and are left out, so neither can spoil a chord.
constexpr unsigned int chord_bits =
    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Every combination of the lock bits, none of them included.
std::vector<unsigned int> lock_combinations(unsigned int locks) {
    std::vector<unsigned int> combinations;
    // Subtracting one and masking steps down through the subsets: locks 0x12 gives 0x12, 0x10,
    // 0x02, 0. The end test sits after the push because 0 is wanted too, and stepping on from 0
    // would wrap round to the full set.
    for (unsigned int subset = locks;; subset = (subset - 1) & locks) {
        combinations.push_back(subset);
        if (subset == 0)
            break;
    }
    return combinations;
}

// Consumes the prefix only on a match, so callers can try one prefix after another on the same
// text. The match is case-sensitive: "<ctrl>" is not "<Ctrl>".
bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

X11KeyGrabber::X11KeyGrabber() {
    GdkDisplay* display = gdk_display_get_default();
    // On a display that is not X11, display_ stays null; grab() then refuses every key and the
    // destructor has nothing to undo.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return;
    gdk_display_ = display;
    display_ = gdk_x11_display_get_xdisplay(display);
    int opcode = 0;
    int error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
        // Only adds to what GDK selects for its own keymap.
        constexpr unsigned long layout_events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, layout_events, layout_events);
        // A switch between the layouts of one keymap (us,de) changes the group.
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                              XkbGroupStateMask);
    } else {
        // A negative base switches off the layout branch of filter(), where 0 could be taken for
        // an event type.
        xkb_event_base_ = -1;
    }
    // A null window makes GDK run the filter for events of every window, the root window among
    // them. It keeps a raw pointer to this object, so the destructor has to remove it.
    gdk_window_add_filter(nullptr, &X11KeyGrabber::filter, this);
}

X11KeyGrabber::~X11KeyGrabber() {
    if (display_ == nullptr)
        return;
    gdk_window_remove_filter(nullptr, &X11KeyGrabber::filter, this);
    // The queued idle call also holds a raw pointer to this object and must not outlive it.
    if (pending_layout_ != 0)
        g_source_remove(pending_layout_);
    for (const auto& [accelerator, binding] : bindings_) {
        if (binding.chord)
            ungrab_chord(*binding.chord);
    }
}

std::optional<std::string> X11KeyGrabber::grab(const std::string& accelerator,
                                               std::function<void(HotkeyState)> on_key) {
    if (display_ == nullptr)
        return "全局快捷键需要 X11 显示";
    // Compares the text only. Another spelling of the same key passes here and shares the existing
    // grab further down.
    if (bindings_.contains(accelerator))
        return "按键 " + accelerator + " 被重复注册";

    NamedKey key;
    std::string_view text = accelerator;
    // Strips modifiers in whatever order they come, until the text no longer starts with '<';
    // "<Ctrl><Shift>k" leaves "k" as the key symbol name.
    while (!text.empty() && text.front() == '<') {
        if (take_prefix(text, "<Ctrl>"))
            key.ctrl = true;
        else if (take_prefix(text, "<Alt>"))
            key.alt = true;
        else if (take_prefix(text, "<Shift>"))
            key.shift = true;
        else if (take_prefix(text, "<Super>"))
            key.super = true;
        else
            return "按键 " + accelerator + " 中有未知的修饰键";
    }
    key.keysym = XStringToKeysym(std::string(text).c_str());
    if (key.keysym == NoSymbol)
        return "未知的按键 " + accelerator;

    const std::optional<KeyboardLayout> layout = KeyboardLayout::read(display_);
    if (!layout)
        return "无法读取键盘布局";
    const std::optional<Chord> chord = chord_for(key, *layout);
    if (!chord)
        return "当前键盘布局中没有这个按键";
    if (!chord_in_use(*chord)) {
        if (auto error = grab_chord(*chord))
            return error;
    }
    // Stored only once the server has accepted the grab, so a refused key leaves no binding
    // behind.
    bindings_[accelerator] = Binding{
        key, chord, std::make_shared<const std::function<void(HotkeyState)>>(std::move(on_key))};
    return std::nullopt;
}

void X11KeyGrabber::ungrab(const std::string& accelerator) {
    const auto found = bindings_.find(accelerator);
    if (found == bindings_.end())
        return;
    // Copied because erase() destroys the binding. The erase has to come before chord_in_use(),
    // which would otherwise find this very binding and keep the grab for ever.
    const std::optional<Chord> chord = found->second.chord;
    bindings_.erase(found);
    // Two spellings of one key ("Shift+1", "Shift+!") share a grab.
    if (chord && !chord_in_use(*chord))
        ungrab_chord(*chord);
}

std::optional<X11KeyGrabber::Chord> X11KeyGrabber::chord_for(const NamedKey& key,
                                                             const KeyboardLayout& layout) const {
    const std::optional<KeyLocation> location = layout.locate(key.keysym);
    if (!location)
        return std::nullopt;
    const ModifierMasks masks = layout.modifier_masks();
    // Starts from the modifiers the symbol itself needs. Where "exclam" is on the shifted level,
    // "<Ctrl>exclam" begins with ShiftMask (1) and gains ControlMask (4), giving 5.
    Chord chord{location->keycode, location->level_modifiers, 0};
    if (key.ctrl)
        chord.modifiers |= ControlMask;
    if (key.alt)
        chord.modifiers |= masks.alt;
    if (key.shift)
        chord.modifiers |= ShiftMask;
    if (key.super)
        chord.modifiers |= masks.super;
    // A lock bit that the chord requires cannot also be ignored: deliver() would mask it out of
    // the event state and the chord would never match.
    chord.ignored_locks = masks.locks() & ~chord.modifiers;
    return chord;
}

bool X11KeyGrabber::chord_in_use(const Chord& chord) const {
    for (const auto& [accelerator, binding] : bindings_) {
        if (binding.chord == chord)
            return true;
    }
    return false;
}

std::optional<std::string> X11KeyGrabber::grab_chord(const Chord& chord) {
    const Window root = DefaultRootWindow(display_);
    // A refused grab comes back as an X error; trapped, it is a refusal instead
    // of the end of the program.
    gdk_x11_display_error_trap_push(gdk_display_);
    for (const unsigned int locks : lock_combinations(chord.ignored_locks)) {
        // Each lock state is a separate grab on the server, so two ignored locks cost four
        // requests. With owner_events False the events are reported on the root window, which is
        // where filter() looks for them.
        XGrabKey(display_, static_cast<int>(chord.keycode), chord.modifiers | locks, root, False,
                 GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(gdk_display_);
    if (error == Success)
        return std::nullopt;
    // Some lock combinations may have been granted before one was refused; all are released so
    // that no partial grab remains.
    ungrab_chord(chord);
    if (error == BadAccess)
        return std::string("该按键已被其他程序占用");
    return "X 服务器拒绝了这个按键 (错误 " + std::to_string(error) + ")";
}

void X11KeyGrabber::ungrab_chord(const Chord& chord) {
    const Window root = DefaultRootWindow(display_);
    gdk_x11_display_error_trap_push(gdk_display_);
    for (const unsigned int locks : lock_combinations(chord.ignored_locks))
        XUngrabKey(display_, static_cast<int>(chord.keycode), chord.modifiers | locks, root);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_);
    // Released now, not when the main loop next flushes: the key may come at once.
    XFlush(display_);
}

// The same names may now sit on other key codes, and the lock bits may have
// moved: take every key again where the new layout puts it. A key the new
// layout lacks, or that another program holds there, waits for the next change.
void X11KeyGrabber::follow_layout() {
    const std::optional<KeyboardLayout> layout = KeyboardLayout::read(display_);
    if (!layout)
        return;
    std::map<std::string, std::optional<Chord>> moved;
    for (const auto& [accelerator, binding] : bindings_) {
        const std::optional<Chord> chord = chord_for(binding.key, *layout);
        // Only chords that differ are touched; a key that stays where it was keeps its grab
        // without a gap.
        if (chord != binding.chord)
            moved[accelerator] = chord;
    }
    if (moved.empty())
        return;
    // All old grabs go before any new one is taken. Chords that differ only in ignored_locks
    // overlap on the server, so a later release could drop part of a fresh grab.
    for (auto& [accelerator, new_chord] : moved) {
        Binding& binding = bindings_.at(accelerator);
        // Emptied first so that this binding no longer counts as a holder; of several bindings on
        // one chord, the last one emptied releases it.
        const std::optional<Chord> old_chord = std::exchange(binding.chord, std::nullopt);
        if (old_chord && !chord_in_use(*old_chord))
            ungrab_chord(*old_chord);
    }
    for (auto& [accelerator, new_chord] : moved) {
        if (!new_chord)
            continue;
        // grab_chord() returns an error or nothing, so the negation means success. The first
        // binding on a shared chord takes the grab and the next finds it in use.
        if (chord_in_use(*new_chord) || !grab_chord(*new_chord))
            bindings_.at(accelerator).chord = new_chord;
    }
}

bool X11KeyGrabber::deliver(const XKeyEvent& event) {
    const bool press = event.type == KeyPress;
    std::vector<std::shared_ptr<const std::function<void(HotkeyState)>>> callbacks;
    for (auto& [accelerator, binding] : bindings_) {
        if (!binding.chord || binding.chord->keycode != event.keycode)
            continue;
        if (press) {
            // With Num Lock on 0x10 and Ctrl held the state is 0x14; removing the ignored 0x12
            // leaves 0x04, which equals a plain Ctrl chord. Extra modifiers that are not ignored
            // prevent the match.
            const unsigned int held = event.state & chord_bits & ~binding.chord->ignored_locks;
            if (held != binding.chord->modifiers)
                continue;
            // Remembered so that the release is matched by key code alone: Ctrl may be let go
            // before the key, and the release must still reach the callback. A release without a
            // matched press is skipped.
            binding.down = true;
        } else if (!std::exchange(binding.down, false)) {
            continue;
        }
        // The shared pointer keeps the function alive even if a callback ungrabs its own
        // accelerator.
        callbacks.push_back(binding.on_key);
    }
    // Run after the walk: a callback may grab or release keys.
    for (const auto& on_key : callbacks)
        (*on_key)(press ? HotkeyState::pressed : HotkeyState::released);
    return !callbacks.empty();
}

GdkFilterReturn X11KeyGrabber::filter(GdkXEvent* native, GdkEvent* /*event*/, gpointer self) {
    auto* grabber = static_cast<X11KeyGrabber*>(self);
    const auto* event = static_cast<const XEvent*>(native);
    // XKB events all arrive under one event type; xkb_type tells them apart.
    if (grabber->xkb_event_base_ >= 0 && event->type == grabber->xkb_event_base_) {
        const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(event);
        const bool group_changed =
            xkb->xkb_type == XkbStateNotify &&
            (reinterpret_cast<const XkbStateNotifyEvent*>(event)->changed & XkbGroupStateMask) != 0;
        // One look at the layout once a burst of changes has arrived.
        if ((xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify ||
             group_changed) &&
            grabber->pending_layout_ == 0)
            grabber->pending_layout_ = g_idle_add(&X11KeyGrabber::on_layout_changed, grabber);
        // Passed on, because GDK follows layout changes for its own keymap from the same events.
        return GDK_FILTER_CONTINUE;
    }
    if ((event->type == KeyPress || event->type == KeyRelease) &&
        event->xkey.window == DefaultRootWindow(grabber->display_) && grabber->deliver(event->xkey))
        return GDK_FILTER_REMOVE;
    return GDK_FILTER_CONTINUE;
}

gboolean X11KeyGrabber::on_layout_changed(gpointer self) {
    auto* grabber = static_cast<X11KeyGrabber*>(self);
    // Cleared before the work: the source ends with this call, so its id must not reach the
    // destructor, and a later change can queue a new one.
    grabber->pending_layout_ = 0;
    grabber->follow_layout();
    return G_SOURCE_REMOVE;
}

} // namespace capsulon
