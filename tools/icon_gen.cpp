// Writes the program's icon theme files, drawn by the program's own icon code:
//   icon_gen OUT_DIR        OUT_DIR/hicolor/NxN/apps/NAME.png for every size,
//                           OUT_DIR/hicolor/scalable/apps/NAME.svg
//   icon_gen --rgba SIZE    the raw RGBA drawing at SIZE on standard output
#include "app/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

using capsulon::app_icon_name;
using capsulon::draw_app_icon;

bool write_png(int size, const std::filesystem::path& file) {
    const std::vector<std::uint8_t> rgba = draw_app_icon(size);
    // The pixbuf only borrows the pixels, so rgba has to outlive it; being declared first, it is
    // destroyed last. A row takes size * 4 bytes, four samples of 8 bits per pixel with no
    // padding.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                 nullptr, nullptr),
        g_object_unref);
    GError* error = nullptr;
    // If no pixbuf was made, the save is skipped and error stays null, which is why the message
    // needs its own text for that case.
    if (pixbuf == nullptr || !gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
        std::cerr << "icon_gen: cannot write " << file << ": "
                  << (error != nullptr ? error->message : "no image") << "\n";
        g_clear_error(&error);
        return false;
    }
    return true;
}

// Stops at the first PNG that cannot be written and leaves the earlier ones in place. Folders that
// already exist are accepted, so the tool can run again over its own output.
bool write_theme(const std::filesystem::path& out) {
    const std::string file_name = std::string(app_icon_name);
    const std::filesystem::path theme = out / "hicolor";
    for (const int size : capsulon::app_icon_sizes) {
        const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = theme / dimension / "apps";
        std::filesystem::create_directories(folder);
        if (!write_png(size, folder / (file_name + ".png"))) {
            return false;
        }
    }
    const std::filesystem::path scalable = theme / "scalable" / "apps";
    std::filesystem::create_directories(scalable);
    std::ofstream svg(scalable / (file_name + ".svg"), std::ios::binary | std::ios::trunc);
    svg << capsulon::app_icon_svg();
    // Flushing first brings out write errors still hidden in the buffer. A file that could not be
    // opened also ends as false here.
    return static_cast<bool>(svg.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--rgba") {
        const std::vector<std::uint8_t> rgba = draw_app_icon(std::stoi(argv[2]));
        std::fwrite(rgba.data(), 1, rgba.size(), stdout);
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: icon_gen OUT_DIR | icon_gen --rgba SIZE\n";
        return 2;
    }
    // 1 means that a file could not be written, as opposed to 2 for wrong arguments.
    return write_theme(argv[1]) ? 0 : 1;
}
