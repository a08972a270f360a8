/*
 * Turns the properties an MPRIS player publishes into session fields. A full read and a later
 * change take the same path: each known property is looked up, converted according to the type it
 * really has, and written over its field, while an absent one leaves its field alone. A full read
 * merely starts from default values. The track metadata is replaced as a whole, so nothing of the
 * previous track survives in it.
 */
#include "platform/linux/mpris_values.h"

#include <memory>

namespace capsulon {
namespace {

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// The lookup returns a new reference, which the owner releases. It accepts a value of any type,
// leaving the type check to the conversion, and a null dictionary reads as one that has no keys.
OwnedVariant lookup(GVariant* dictionary, const char* key) {
    return OwnedVariant(dictionary == nullptr ? nullptr
                                              : g_variant_lookup_value(dictionary, key, nullptr));
}

// 2^63: the first value a signed 64-bit integer cannot hold.
constexpr double two_to_the_63 = 9223372036854775808.0;

} // namespace

// The GVariant getters demand the exact type, so the value's own type picks the branch. Division
// truncates: 1999 gives 1 and -1999 gives -1.
std::int64_t mpris_milliseconds(GVariant* value) {
    if (value == nullptr) {
        return 0;
    }
    const GVariantType* type = g_variant_get_type(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT64)) {
        return g_variant_get_int64(value) / 1000;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT64)) {
        // A count above INT64_MAX becomes 0 even though its quotient would fit, which keeps the
        // limit the same for each type.
        const guint64 micros = g_variant_get_uint64(value);
        return micros > static_cast<guint64>(INT64_MAX) ? 0
                                                        : static_cast<std::int64_t>(micros / 1000);
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32)) {
        return g_variant_get_int32(value) / 1000;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32)) {
        return g_variant_get_uint32(value) / 1000;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE)) {
        // The range is checked before the cast, because converting a double that does not fit the
        // integer is undefined. The upper bound is exclusive: 2^63 is exact as a double, INT64_MAX
        // is not.
        const double micros = g_variant_get_double(value);
        // Written so that NaN fails too.
        if (!(micros >= -two_to_the_63 && micros < two_to_the_63)) {
            return 0;
        }
        return static_cast<std::int64_t>(micros / 1000.0);
    }
    return 0;
}

std::string mpris_text(GVariant* value) {
    if (value != nullptr && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))) {
        return g_variant_get_string(value, nullptr);
    }
    return {};
}

std::string mpris_artist(GVariant* value) {
    if (value == nullptr) {
        return {};
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        return mpris_text(value);
    }
    std::string joined;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const char* name = nullptr;
    // "&s" lends a pointer into the array, so there is nothing to free. The separator depends on
    // the text so far: "" then "A" gives "A", but "A" then "" gives "A, ".
    while (g_variant_iter_next(&iter, "&s", &name)) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += name;
    }
    return joined;
}

void apply_mpris_changes(GVariant* changed, MprisPlayerValues& values) {
    if (changed == nullptr || !g_variant_is_of_type(changed, G_VARIANT_TYPE_VARDICT)) {
        return;
    }
    // The playing flag is set together with the status, so the two cannot disagree; a status of
    // another type reads as empty and not playing.
    if (const OwnedVariant status = lookup(changed, "PlaybackStatus")) {
        values.status = mpris_text(status.get());
        values.entry.playing = values.status == "Playing";
    }
    if (const OwnedVariant position = lookup(changed, "Position")) {
        values.entry.position_ms = mpris_milliseconds(position.get());
    }
    const OwnedVariant metadata = lookup(changed, "Metadata");
    if (!metadata) {
        return;
    }
    const bool readable = g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT);
    // Unreadable metadata becomes a null track, whose lookups all come back empty, so the fields
    // below are cleared just as when a key is missing.
    GVariant* track = readable ? metadata.get() : nullptr;
    values.entry.title = mpris_text(lookup(track, "xesam:title").get());
    values.entry.artist = mpris_artist(lookup(track, "xesam:artist").get());
    values.entry.duration_ms = mpris_milliseconds(lookup(track, "mpris:length").get());
    values.entry.cover_url = mpris_text(lookup(track, "mpris:artUrl").get());
    values.entry.album = mpris_text(lookup(track, "xesam:album").get());
    values.entry.track_id = mpris_text(lookup(track, "mpris:trackid").get());
    // The placeholder path is stored as an empty id, the same as no id at all.
    if (values.entry.track_id == mpris_no_track_id) {
        values.entry.track_id.clear();
    }
    values.entry.url = mpris_text(lookup(track, "xesam:url").get());
}

MprisPlayerValues mpris_player_values(GVariant* properties) {
    MprisPlayerValues values;
    apply_mpris_changes(properties, values);
    return values;
}

} // namespace capsulon
