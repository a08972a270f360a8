#include "platform/linux/cover_scaling_gdk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace capsulon::linux_host {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, ObjectUnref>;

struct Sizing {
    int side;
    std::uint64_t max_pixels;
    bool refused = false;
};

// Called once the header is read, before the pixels are: the only moment to
// refuse an image by its size and to ask the decoder for a smaller one.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* sizing = static_cast<Sizing*>(data);
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
            sizing->max_pixels) {
        sizing->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0); // a zero size stops the decoder
        return;
    }
    const double scale = std::min(1.0, static_cast<double>(sizing->side) /
                                           static_cast<double>(std::min(width, height)));
    if (scale < 1.0) {
        gdk_pixbuf_loader_set_size(loader,
                                   std::max(1, static_cast<int>(std::lround(width * scale))),
                                   std::max(1, static_cast<int>(std::lround(height * scale))));
    }
}

PixbufPtr decode_scaled(std::string_view bytes, Sizing& sizing) {
    LoaderPtr loader(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &sizing);
    GError* error = nullptr;
    // Fed in pieces, so a refused header stops the work before the rest is looked at.
    constexpr std::size_t piece = 64 * 1024;
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size() && !sizing.refused; at += piece) {
        const std::size_t length = std::min(piece, bytes.size() - at);
        ok = gdk_pixbuf_loader_write(loader.get(),
                                     reinterpret_cast<const guchar*>(bytes.data() + at), length,
                                     &error) != FALSE;
    }
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE;
    g_clear_error(&error);
    if (!ok || !closed || sizing.refused) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return PixbufPtr(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

// The centred square, as a background set to cover a square box shows it.
PixbufPtr centred_square(GdkPixbuf* pixbuf, int side) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int square = std::min({width, height, side});
    // A shorter side that rounding left a pixel over the target is scaled once more.
    if (std::min(width, height) > square) {
        const double scale = static_cast<double>(square) / std::min(width, height);
        const int scaled_width = std::max(square, static_cast<int>(std::lround(width * scale)));
        const int scaled_height = std::max(square, static_cast<int>(std::lround(height * scale)));
        PixbufPtr scaled(
            gdk_pixbuf_scale_simple(pixbuf, scaled_width, scaled_height, GDK_INTERP_BILINEAR));
        if (!scaled) {
            return nullptr;
        }
        return centred_square(scaled.get(), side);
    }
    GdkPixbuf* view = gdk_pixbuf_new_subpixbuf(pixbuf, (width - square) / 2, (height - square) / 2,
                                               square, square);
    if (view == nullptr) {
        return nullptr;
    }
    // A copy of its own, so the whole decoded image is not kept alive behind it.
    PixbufPtr square_view(view);
    return PixbufPtr(gdk_pixbuf_copy(square_view.get()));
}

std::optional<std::string> encode(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const gboolean saved =
        alpha ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)
              : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "90",
                                          nullptr);
    g_clear_error(&error);
    if (saved == FALSE || buffer == nullptr) {
        g_free(buffer);
        return std::nullopt;
    }
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

} // namespace

std::optional<std::string> scale_cover_image(std::string_view bytes, int side,
                                             std::uint64_t max_pixels) {
    if (bytes.empty() || side <= 0) {
        return std::nullopt;
    }
    Sizing sizing{side, max_pixels};
    const PixbufPtr decoded = decode_scaled(bytes, sizing);
    if (!decoded) {
        return std::nullopt;
    }
    const PixbufPtr square = centred_square(decoded.get(), side);
    if (!square) {
        return std::nullopt;
    }
    return encode(square.get());
}

} // namespace capsulon::linux_host
