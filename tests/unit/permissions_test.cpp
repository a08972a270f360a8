/*
 * Checks who may call the built-in plugin commands and which addresses may be opened. A command is
 * admitted by its exact full name together with the calling window and whether the page is the
 * program's own. Further tests cover splitting a full name into plugin and command, and the kinds
 * of address the opener accepts.
 */
#include "app/permissions.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

struct PermissionCase {
    const char* name;
    const char* window;
    bool own_page;
    bool allowed;
};

class BuiltinPermission : public testing::TestWithParam<PermissionCase> {};

TEST_P(BuiltinPermission, FollowsTheAllowList) {
    const auto& c = GetParam();
    const auto refusal = check_builtin_permission(c.name, {c.window, c.own_page});
    // The refusal is an optional message, so no value is the allowed case and has to be negated to
    // match the table.
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.name << " from " << c.window;
    if (refusal) {
        EXPECT_EQ(*refusal, std::string("Command ") + c.name + " not allowed by ACL");
    }
}

// Several rows pair a listed command with a close relative that is not listed: outer_size passes
// where set_size is refused, and register passes where register_all is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltinPermission,
    testing::Values(PermissionCase{"plugin:event|listen", "main", true, true},
                    PermissionCase{"plugin:event|emit", "settings", true, true},
                    PermissionCase{"plugin:event|emit_to", "settings", true, true},
                    PermissionCase{"plugin:window|outer_size", "main", true, true},
                    PermissionCase{"plugin:window|set_size", "main", true, false},
                    PermissionCase{"plugin:window|set_position", "settings", true, false},
                    PermissionCase{"plugin:global-shortcut|register", "main", true, true},
                    PermissionCase{"plugin:global-shortcut|register_all", "main", true, false},
                    PermissionCase{"plugin:opener|open_url", "settings", true, true},
                    PermissionCase{"plugin:opener|open_path", "main", true, false},
                    PermissionCase{"plugin:resources|close", "main", true, true},
                    // A page that is not ours, or another window, gets nothing.
                    PermissionCase{"plugin:event|listen", "main", false, false},
                    PermissionCase{"plugin:event|listen", "other", true, false},
                    PermissionCase{"plugin:event|listen", "Main", true, false},
                    // Exact names only.
                    PermissionCase{"plugin:event|listen ", "main", true, false},
                    PermissionCase{"plugin:event", "main", true, false}));

// Pins the size of the list, so a command added or dropped fails here until the number is changed
// too.
TEST(BuiltinPermission, AllowListHoldsNinetyFourCommands) {
    EXPECT_EQ(allowed_builtin_count(), 94u);
}

TEST(BuiltinName, SplitsPluginAndCommand) {
    const auto name = parse_builtin_name("plugin:opener|open_url");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->plugin, "opener");
    EXPECT_EQ(name->command, "open_url");
    // Without a bar the name still parses, with an empty command. It is the permission check that
    // turns plugin:event away, as the last row of the table shows.
    const auto bare = parse_builtin_name("plugin:event");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->plugin, "event");
    EXPECT_EQ(bare->command, "");
    EXPECT_FALSE(parse_builtin_name("get_settings"));
}

TEST(OpenerScope, AllowsOnlyTheFourAddressKinds) {
    for (const char* url : {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:+123"}) {
        EXPECT_TRUE(opener_scope_allows(url)) << url;
    }
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x", "https:/x", ""}) {
        EXPECT_FALSE(opener_scope_allows(url)) << url;
    }
    EXPECT_EQ(opener_refusal("file:///x"), "Not allowed to open url file:///x");
}

} // namespace
} // namespace capsulon
