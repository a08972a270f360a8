/*
 * Checks which key events make the shortcut handler call its opener, and with which address, by
 * passing a callback that records or counts calls instead of opening anything.
 */
#include "links/open_link_shortcut.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

TEST(OpenLinkShortcut, PressOpensTheFirstPendingAddressEveryTime) {
    auto pending =
        make_cell<std::vector<std::string>>({"https://a.example/1", "https://b.example"});
    std::vector<std::string> opened;
    const auto handler =
        open_link_shortcut_handler(pending, [&](const std::string& url) { opened.push_back(url); });
    // Press, release, press gives two openings, both of the first address, because release is
    // ignored and opening does not consume the entry.
    handler(HotkeyState::pressed);
    handler(HotkeyState::released);
    handler(HotkeyState::pressed);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://a.example/1", "https://a.example/1"}));
    EXPECT_EQ(pending->get().size(), 2u); // the list stays
}

TEST(OpenLinkShortcut, EmptyListOrNonWebAddressOpensNothing) {
    auto pending = make_cell<std::vector<std::string>>();
    int opened = 0;
    const auto handler = open_link_shortcut_handler(pending, [&](const std::string&) { ++opened; });
    handler(HotkeyState::pressed);
    // The handler shares the cell, so it sees this new list without being rebuilt.
    pending->set({"file:///etc/passwd"});
    handler(HotkeyState::pressed);
    EXPECT_EQ(opened, 0);
}

} // namespace
} // namespace capsulon
