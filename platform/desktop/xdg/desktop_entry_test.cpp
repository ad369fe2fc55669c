/*
 * Checks the escaping of Exec arguments and of string values, and the search for control
 * characters, on fixed inputs with exact expected texts.
 */
#include "platform/desktop/xdg/desktop_entry.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DesktopEntry, AnExecArgumentIsQuotedWhenACharacterWouldSplitOrExpandIt) {
    const struct {
        std::string argument;
        std::string whenNeeded;
        std::string always;
    } cases[] = {
        {"/opt/velmar/Tavrin", "/opt/velmar/Tavrin", R"("/opt/velmar/Tavrin")"},
        {"/opt/My App/Tavrin", R"("/opt/My App/Tavrin")", R"("/opt/My App/Tavrin")"},
        {R"(/opt/a"b$c`d\e)", R"("/opt/a\"b\$c\`d\\e")", R"("/opt/a\"b\$c\`d\\e")"},
        {"/opt/100%/Tavrin", "/opt/100%%/Tavrin", R"("/opt/100%%/Tavrin")"},
        {"/opt/x;rm -rf ~", R"("/opt/x;rm -rf ~")", R"("/opt/x;rm -rf ~")"},
        {"/opt/(a)/b#c", R"("/opt/(a)/b#c")", R"("/opt/(a)/b#c")"},
        {"/opt/čeština/Tavrin", "/opt/čeština/Tavrin", R"("/opt/čeština/Tavrin")"},
        {"", R"("")", R"("")"},
    };
    // Each input runs under both quoting modes; the first call also covers the default argument.
    for (const auto& c : cases) {
        EXPECT_EQ(desktopEntryExecArgument(c.argument), c.whenNeeded) << c.argument;
        EXPECT_EQ(desktopEntryExecArgument(c.argument, ExecQuoting::always), c.always) << c.argument;
    }
}

TEST(DesktopEntry, AValueEscapesItsBackslashesAndControlCharactersAreFound) {
    // The two backslashes that the Exec quoting produced become four, while the quotes and the
    // field code %u pass unchanged.
    EXPECT_EQ(desktopEntryValue(R"("/opt/a\\b" %u)"), R"("/opt/a\\\\b" %u)");
    EXPECT_EQ(desktopEntryValue("Velmar"), "Velmar");
    // The explicit length 3 keeps the null byte, where a plain literal would end.
    for (const std::string& text : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7f")}) {
        EXPECT_TRUE(hasControlCharacter(text)) << text;
    }
    // Multi-byte UTF-8 letters and spaces do not count.
    EXPECT_FALSE(hasControlCharacter("/opt/My App/čeština"));
}

}  // namespace
}  // namespace platform
