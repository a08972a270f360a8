/*
 * Checks scale_cover_image on images that are painted and encoded in memory, so no picture files
 * are needed. banded_image paints three coloured bands, which show by colour alone what part of a
 * long image was kept. The scaled bytes are decoded again for their size, transparency and two
 * sample pixels, and colours are compared with a tolerance because opaque results are JPEG. The
 * refusal test also uses a PNG whose header is rewritten to declare a huge size.
 */
#include "media/cover_art.h"
#include "platform/linux/cover_scaling_gdk.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <optional>
#include <string>

namespace capsulon {
namespace {

using linux_host::scale_cover_image;

struct Rgb {
    guchar r, g, b;
    bool operator==(const Rgb&) const = default;
};

// An image of three equal vertical bands, red, green and blue, or horizontal
// ones when it is taller than wide; encoded as `format` ("png" or "jpeg").
std::string banded_image(int width, int height, const char* format, bool alpha = false) {
    // The new pixel buffer is not cleared, so the loops below have to write every pixel.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const std::array<Rgb, 3> bands{Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division gives band 0, 1 or 2. At width 1800, x = 599 gives 1797 / 1800 = 0,
            // x = 600 gives 1 and x = 1799 gives 2. A square image counts as wide.
            const int along = width >= height ? x * 3 / width : y * 3 / height;
            // Rows may be padded, so the row offset comes from the stride and not from width times
            // channels.
            guchar* pixel = pixels + y * stride + x * channels;
            pixel[0] = bands[along].r;
            pixel[1] = bands[along].g;
            pixel[2] = bands[along].b;
            if (alpha) {
                pixel[3] = 128;
            }
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr));
    // The encoded data holds zero bytes, so the string is built with its size. It is a copy, and
    // the buffer can be freed next.
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// A width and height of 0 mean that no image could be decoded.
struct Decoded {
    int width = 0;
    int height = 0;
    bool alpha = false;
    Rgb corner{};
    Rgb centre{};
};

Decoded decode(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                        bytes.size(), nullptr));
    // Closing tells the loader that the data is complete, so the pixbuf is fetched only after it.
    EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // Borrowed from the loader, so everything needed is copied out before the loader is released.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Decoded decoded;
    if (pixbuf != nullptr) {
        decoded.width = gdk_pixbuf_get_width(pixbuf);
        decoded.height = gdk_pixbuf_get_height(pixbuf);
        decoded.alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const auto at = [&](int x, int y) {
            const guchar* p = pixels + y * stride + x * channels;
            return Rgb{p[0], p[1], p[2]};
        };
        // One pixel in from the corner; the image must be at least 2 × 2 for this to be inside it.
        decoded.corner = at(1, 1);
        decoded.centre = at(decoded.width / 2, decoded.height / 2);
    }
    g_object_unref(loader);
    return decoded;
}

// Near enough after lossy JPEG coding.
bool near(Rgb a, Rgb b) {
    // Testing both differences bounds the distance without abs: 39 apart is close, 40 is not.
    const auto close = [](int x, int y) { return x - y < 40 && y - x < 40; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

constexpr Rgb green{0, 255, 0};

// PNG's chunk checksum (CRC-32, as in zlib).
std::uint32_t png_crc(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the
        // checksum.
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // `0u - (crc & 1u)` is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xffffffffu;
}

// A small PNG whose header says it is `side` × `side` pixels, checksum and all.
std::string png_declaring(std::uint32_t side) {
    std::string png = banded_image(1, 1, "png");
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Width starts at byte 16 and height at byte 20, after the 8-byte signature and the
            // chunk's length and type. Both are big-endian: 15000 is written as 00 00 3a 98.
            png[16 + i * 4 + b] = static_cast<char>((side >> (24 - 8 * b)) & 0xff);
        }
    }
    // Four bytes of type and 13 of header data, bytes 12 to 28; the checksum follows at 29. It
    // must match, or the image could be refused for a bad checksum instead of its size.
    const std::uint32_t crc = png_crc(std::string_view(png).substr(12, 17)); // type and data
    for (int b = 0; b < 4; ++b) {
        png[29 + b] = static_cast<char>((crc >> (24 - 8 * b)) & 0xff);
    }
    return png;
}

TEST(CoverScaling, ALargeCoverBecomesTheCentredSquareAtTheShownSize) {
    struct Case {
        const char* label;
        int width, height;
        const char* format;
    };
    // In the 1800 × 600 image the centred square covers x from 600 to 1199, exactly the green
    // band. In the 400 × 1200 one it covers y from 400 to 799, green again.
    for (const Case c : {Case{"wide JPEG", 1800, 600, "jpeg"}, Case{"tall PNG", 400, 1200, "png"},
                         Case{"square PNG", 2000, 2000, "png"}}) {
        const auto scaled = scale_cover_image(banded_image(c.width, c.height, c.format),
                                              cover_shown_pixels, max_cover_pixel_count);
        ASSERT_TRUE(scaled.has_value()) << c.label;
        EXPECT_EQ(cover_mime_type(*scaled), "image/jpeg") << c.label << ": opaque covers as JPEG";
        const Decoded out = decode(*scaled);
        EXPECT_EQ(out.width, cover_shown_pixels) << c.label;
        EXPECT_EQ(out.height, cover_shown_pixels) << c.label;
        EXPECT_TRUE(near(out.centre, green)) << c.label;
        // The square image keeps all three bands, so its corner is red and is not checked.
        if (c.width != c.height) {
            // Only the middle band is left of a long image, as the capsule shows it.
            EXPECT_TRUE(near(out.corner, green)) << c.label;
        }
    }
}

// The 120 × 60 image is cropped to its 60 × 60 centre and stays that size. JPEG has no
// transparency, so the result must be PNG.
TEST(CoverScaling, ASmallCoverIsNotEnlargedAndKeepsItsTransparency) {
    const auto scaled = scale_cover_image(banded_image(120, 60, "png", true), cover_shown_pixels,
                                          max_cover_pixel_count);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(cover_mime_type(*scaled), "image/png");
    const Decoded out = decode(*scaled);
    EXPECT_EQ(out.width, 60);
    EXPECT_EQ(out.height, 60);
    EXPECT_TRUE(out.alpha);
}

TEST(CoverScaling, AnImageDeclaringTooManyPixelsOrNoImageIsRefused) {
    const std::string image = banded_image(300, 200, "png");
    // The limit is inclusive: 60000 pixels are refused at 59999 and accepted at 60000.
    EXPECT_EQ(scale_cover_image(image, cover_shown_pixels, 300 * 200 - 1), std::nullopt);
    EXPECT_TRUE(scale_cover_image(image, cover_shown_pixels, 300 * 200).has_value());

    // A small file that declares 15000 × 15000 pixels is refused from its header.
    EXPECT_EQ(scale_cover_image(png_declaring(15000), cover_shown_pixels, max_cover_pixel_count),
              std::nullopt);
    // Begins like a PNG signature but has no valid image after it.
    EXPECT_EQ(scale_cover_image("\x89PNG not really", cover_shown_pixels, max_cover_pixel_count),
              std::nullopt);
}

} // namespace
} // namespace capsulon
