#include "platform/linux/x11_keyboard_layout.h"

#include <gdk/gdk.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

namespace capsulon {
namespace {

constexpr int max_groups = XkbNumKbdGroups;

KeySym lower_case(KeySym keysym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    return lower;
}

int group_count(XkbDescPtr description, unsigned int keycode) {
    return XkbKeyNumGroups(description, keycode);
}

// Symbols that name a character: Latin-1 and the other legacy character sets,
// and the Unicode range. Keypad, function and dead keys are not characters
// here, so KP_1 never stands for the main-row 1.
bool names_character(KeySym keysym) {
    return keysym < 0xfe00 || (keysym & 0xff000000) == 0x01000000;
}

// The character a key symbol types in lower case, or 0 for a key that is no character.
guint32 lower_character(KeySym keysym) {
    if (!names_character(keysym))
        return 0;
    return gdk_keyval_to_unicode(gdk_keyval_to_lower(static_cast<guint>(keysym)));
}

// Whether a symbol of the layout is the wanted one: the same symbol, the same
// letter in the other case, or the same character under another name (a
// layout may spell "é" as eacute or as U00E9).
bool same_symbol(KeySym symbol, KeySym wanted) {
    if (symbol == wanted || lower_case(symbol) == lower_case(wanted))
        return true;
    const guint32 character = lower_character(wanted);
    return character != 0 && lower_character(symbol) == character;
}

KeySym symbol_at(XkbDescPtr description, unsigned int keycode, int group, int level) {
    if (group >= group_count(description, keycode) ||
        level >= XkbKeyGroupWidth(description, keycode, group))
        return NoSymbol;
    return XkbKeySymEntry(description, keycode, level, group);
}

} // namespace

KeyboardLayout::KeyboardLayout(XkbDescPtr description, int active_group)
    : description_(description), active_group_(active_group) {}

KeyboardLayout::KeyboardLayout(KeyboardLayout&& other) noexcept
    : description_(std::exchange(other.description_, nullptr)), active_group_(other.active_group_) {
}

KeyboardLayout::~KeyboardLayout() {
    if (description_ != nullptr)
        XkbFreeKeyboard(description_, 0, True);
}

std::optional<KeyboardLayout> KeyboardLayout::read(Display* display) {
    XkbDescPtr description =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (description == nullptr)
        return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    return KeyboardLayout(description, group);
}

ModifierMasks KeyboardLayout::modifier_masks() const {
    unsigned int alt = 0;
    unsigned int super = 0;
    ModifierMasks masks;
    for (unsigned int keycode = description_->min_key_code; keycode <= description_->max_key_code;
         ++keycode) {
        const unsigned int bits = description_->map->modmap[keycode];
        if (bits == 0)
            continue;
        for (int group = 0; group < group_count(description_, keycode); ++group) {
            for (int level = 0; level < XkbKeyGroupWidth(description_, keycode, group); ++level) {
                switch (symbol_at(description_, keycode, group, level)) {
                case XK_Alt_L:
                case XK_Alt_R:
                    alt |= bits;
                    break;
                case XK_Super_L:
                case XK_Super_R:
                    super |= bits;
                    break;
                case XK_Num_Lock:
                    masks.num_lock |= bits;
                    break;
                case XK_Scroll_Lock:
                    masks.scroll_lock |= bits;
                    break;
                default:
                    break;
                }
            }
        }
    }
    if (alt != 0)
        masks.alt = alt;
    if (super != 0)
        masks.super = super;
    // A lock that shares its bit with a modifier of a chord cannot be ignored.
    const unsigned int chord_bits = ShiftMask | ControlMask | masks.alt | masks.super;
    masks.num_lock &= ~chord_bits;
    masks.scroll_lock &= ~chord_bits;
    return masks;
}

std::vector<int> KeyboardLayout::groups_in_order() const {
    std::vector<int> groups{active_group_};
    for (int group = 0; group < max_groups; ++group) {
        if (group != active_group_)
            groups.push_back(group);
    }
    return groups;
}

// The modifiers that select `level` of the key. A level that a lock alone
// reaches needs nothing (a keypad digit with Num Lock): every grab covers
// every lock state.
unsigned int KeyboardLayout::level_mask(unsigned int keycode, int group, int level) const {
    if (level == 0)
        return 0;
    const XkbKeyTypePtr type = XkbKeyKeyType(description_, keycode, group);
    const unsigned int locks = modifier_masks().locks();
    unsigned int shift = 0;
    unsigned int other = 0;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (!entry.active || entry.level != level)
            continue;
        if ((entry.mods.mask & ~locks) == 0)
            return 0;
        if ((entry.mods.mask & ShiftMask) != 0)
            shift = ShiftMask;
        else
            other = entry.mods.mask;
    }
    if (shift != 0)
        return shift;
    return other != 0 ? other : ShiftMask;
}

std::optional<KeyLocation> KeyboardLayout::locate(KeySym keysym) const {
    // A character named by its Unicode keysym ("U00E9") under the name layouts use.
    const guint32 character =
        names_character(keysym) ? gdk_keyval_to_unicode(static_cast<guint>(keysym)) : 0;
    const KeySym wanted = character != 0 ? gdk_unicode_to_keyval(character) : keysym;
    for (const int group : groups_in_order()) {
        for (const int level : {0, 1}) {
            for (unsigned int keycode = description_->min_key_code;
                 keycode <= description_->max_key_code; ++keycode) {
                const KeySym symbol = symbol_at(description_, keycode, group, level);
                if (symbol == NoSymbol || !same_symbol(symbol, wanted))
                    continue;
                return KeyLocation{keycode, level_mask(keycode, group, level)};
            }
        }
    }
    return std::nullopt;
}

} // namespace capsulon
