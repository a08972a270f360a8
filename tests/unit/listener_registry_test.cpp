/*
 * Checks the registry of page subscriptions and the script that carries an event to a page.
 * Subscribing returns an id, and asking for the deliveries of an event yields one entry per page,
 * with that page's callbacks paired with their ids. The map of open pages links page numbers to
 * window labels, by which targets are filtered.
 */
#include "app/listener_registry.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

// Page number to the label of its window.
const std::map<std::uint64_t, std::string> kPages = {{1, "main"}, {2, "settings"}};

TEST(ListenerRegistry, DeliversToEverySubscriptionInOrder) {
    ListenerRegistry registry;
    const auto first = registry.listen(1, "set-expand", {}, 10);
    const auto second = registry.listen(1, "set-expand", {}, 11);
    registry.listen(1, "show-notice", {}, 12);
    const auto deliveries = registry.deliveries("set-expand", kPages);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].page, 1u);
    // Each pair is the callback number given to listen, then the id it returned. Callback 12 is
    // absent because it waits for another event.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{10, first},
                                                                           {11, second}};
    EXPECT_EQ(deliveries[0].targets, expected);
}

TEST(ListenerRegistry, UnlistenAndReloadDropSubscriptions) {
    ListenerRegistry registry;
    const auto id = registry.listen(1, "a", {}, 1);
    registry.listen(2, "a", {}, 2);
    // Removing page 1's only subscription leaves page 2 as the single delivery, and forgetting
    // page 2 leaves none.
    registry.unlisten(1, "a", id);
    auto deliveries = registry.deliveries("a", kPages);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].page, 2u);
    registry.forget_page(2);
    EXPECT_TRUE(registry.deliveries("a", kPages).empty());
}

TEST(ListenerRegistry, TargetsFilterByWindowLabel) {
    ListenerRegistry registry;
    registry.listen(1, "x", ListenerTarget{"AnyLabel", "settings"}, 1);
    registry.listen(2, "x", ListenerTarget{"AnyLabel", "settings"}, 2);
    registry.listen(1, "x", {}, 3);
    auto all = registry.deliveries("x", kPages);
    ASSERT_EQ(all.size(), 2u);
    // The order of pages in the result is not relied on, so each page is looked up by its number.
    const auto& main_page = all[0].page == 1u ? all[0] : all[1];
    const auto& settings_page = all[0].page == 2u ? all[0] : all[1];
    EXPECT_EQ(main_page.page, 1u);
    // Only the "Any" subscription: page 1 shows "main", not "settings".
    EXPECT_EQ(main_page.targets, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 3}}));
    EXPECT_EQ(settings_page.page, 2u);
    // A target given by the sender narrows delivery as well: page 2 asked for "settings" and does
    // not get what is sent to "main".
    auto to_main = registry.deliveries("x", kPages, ListenerTarget{"AnyLabel", "main"});
    ASSERT_EQ(to_main.size(), 1u);
    EXPECT_EQ(to_main[0].page, 1u);
}

TEST(ListenerTargetParsing, AcceptsKnownShapes) {
    EXPECT_EQ(parse_listener_target(Json::parse(R"({"kind":"Any"})"))->kind, "Any");
    EXPECT_EQ(parse_listener_target(Json::parse(R"({"kind":"AnyLabel","label":"main"})"))->label,
              "main");
    // AnyLabel without a label, a bare string and an unknown kind all give an empty result, not a
    // fallback to "Any".
    EXPECT_FALSE(parse_listener_target(Json::parse(R"({"kind":"AnyLabel"})")));
    EXPECT_FALSE(parse_listener_target(Json::parse(R"("main")")));
    EXPECT_FALSE(parse_listener_target(Json::parse(R"({"kind":"Nope","label":"x"})")));
}

TEST(DispatchScript, EmbedsEventAndPayload) {
    // The payload is already JSON text and goes into the script unchanged. The pair {4, 9} becomes
    // [4,9].
    const auto script = dispatch_script("show-notice", R"("hi </script>")", {{4, 9}});
    EXPECT_EQ(script, "window.__CAPSULON_IPC__&&window.__CAPSULON_IPC__.dispatch({\"event\":"
                      "\"show-notice\",\"payload\":\"hi </script>\"},[[4,9]])");
}

} // namespace
} // namespace capsulon
