/*
 * Creates real tray indicators on a GTK display and checks what they leave for the desktop to use:
 * an icon file on disk and a menu whose items report their ids. The fixture skips every test when
 * there is no display and builds the one tray description that the tests share or spoil. Chosen
 * ids are gathered in a vector owned by the test, which has to outlive the tray that writes to it.
 */
#include "app/tray_icon.h"
#include "integration/gtk_display.h"
#include "platform/linux/tray_indicator.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace capsulon {
namespace {

class IndicatorTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip during set-up keeps the test body from running, so the tests can use GTK without
        // asking again.
        if (const std::optional<std::string> reason = gtk_display_unavailable()) {
            GTEST_SKIP() << *reason;
        }
    }

    static TraySpec tray_spec(std::vector<std::string>* chosen) {
        TraySpec made;
        made.icon_width = tray_icon_size;
        made.icon_height = tray_icon_size;
        made.icon_rgba = draw_tray_icon();
        made.tooltip = "Capsulon";
        made.items = {{"settings", "设置"}, {"quit", "退出"}};
        // Only the pointer is captured. The tests declare the vector before the tray, so it is
        // destroyed after it.
        made.on_menu_event = [chosen](const std::string& id) { chosen->push_back(id); };
        return made;
    }
};

TEST_F(IndicatorTrayTest, WritesTheIconAsAPngInAPrivateFolder) {
    std::vector<std::string> chosen;
    // Kept outside the inner scope so that the path can still be checked once the tray is gone.
    std::filesystem::path icon;
    {
        IndicatorTray tray;
        ASSERT_EQ(tray.create(tray_spec(&chosen)), std::nullopt);
        icon = tray.icon_path();
        ASSERT_TRUE(std::filesystem::is_regular_file(icon)) << icon;

        struct stat folder {};
        ASSERT_EQ(stat(icon.parent_path().c_str(), &folder), 0);
        // The mask drops the file type bits and leaves the permissions: everything for the owner,
        // nothing for others.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);

        GError* error = nullptr;
        GdkPixbuf* loaded = gdk_pixbuf_new_from_file(icon.c_str(), &error);
        ASSERT_NE(loaded, nullptr) << (error ? error->message : "");
        ASSERT_EQ(gdk_pixbuf_get_width(loaded), 32);
        ASSERT_EQ(gdk_pixbuf_get_height(loaded), 32);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(loaded));
        const auto expected = draw_tray_icon();
        const int stride = gdk_pixbuf_get_rowstride(loaded);
        const guchar* pixels = gdk_pixbuf_read_pixels(loaded);
        int differing = 0;
        for (int y = 0; y < 32; ++y) {
            // A row is 32 pixels of 4 bytes, 128 in all. The loaded image may pad its rows, so it
            // is stepped through by its own stride and compared row by row.
            if (std::memcmp(pixels + y * stride, expected.data() + y * 128, 128) != 0)
                ++differing;
        }
        EXPECT_EQ(differing, 0);
        g_object_unref(loaded);
    }
    EXPECT_FALSE(std::filesystem::exists(icon)) << "the icon file outlived the tray";
}

TEST_F(IndicatorTrayTest, MenuItemsCarryTheirIdsToTheHandler) {
    std::vector<std::string> chosen;
    IndicatorTray tray;
    ASSERT_EQ(tray.create(tray_spec(&chosen)), std::nullopt);
    ASSERT_NE(tray.menu(), nullptr);

    GList* children = gtk_container_get_children(GTK_CONTAINER(tray.menu()));
    std::vector<std::string> labels;
    for (GList* child = children; child; child = child->next) {
        labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(child->data)));
        // Activating an item from code runs its handler before the call returns, so the ids are
        // complete after the loop.
        gtk_menu_item_activate(GTK_MENU_ITEM(child->data));
    }
    // This frees the list alone; the items still belong to the menu.
    g_list_free(children);

    EXPECT_EQ(labels, (std::vector<std::string>{"设置", "退出"}));
    EXPECT_EQ(chosen, (std::vector<std::string>{"settings", "quit"}));
}

TEST_F(IndicatorTrayTest, RefusesAnIconOfTheWrongSizeAndASecondTray) {
    std::vector<std::string> chosen;
    IndicatorTray broken;
    TraySpec short_icon = tray_spec(&chosen);
    // A 32 by 32 icon needs 4096 bytes, so 100 cannot match the stated size.
    short_icon.icon_rgba.resize(100);
    const auto refused = broken.create(short_icon);
    ASSERT_TRUE(refused);

    IndicatorTray tray;
    ASSERT_EQ(tray.create(tray_spec(&chosen)), std::nullopt);
    // An object that already has its tray answers a second create with an error.
    EXPECT_TRUE(tray.create(tray_spec(&chosen)));
}

} // namespace
} // namespace capsulon
