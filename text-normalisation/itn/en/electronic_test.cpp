#include "text-normalisation/itn/en/electronic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::electronic {
namespace {

TEST(ItnElectronicTest, ParseWritesAddresses) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        // E-mail: local part before the first " at ", domain after it.
        {"info at c dot e dot f", "info@c.e.f"},
        {"John dot Smith at C dot d", "John.Smith@C.d"},
        {"a dot b at c dot d", "a.b@c.d"},
        {"j o h n at c dot d", "j0hn@c.d"},  // "o" reads as a zero in the local part, as specified
        {"j oh h n at c dot d", "j0hn@c.d"},
        {"user one two at c dot d", "user12@c.d"},
        {"first dash last underscore x hyphen y at c dot d", "first-last_x-y@c.d"},
        {"a.b five at c dot d", "a.b 5@c.d"},
        {"meet at c dot d", std::nullopt},  // a verb or a pronoun is no mailbox
        {"email me at c dot d", std::nullopt},
        {"look at google dot com", std::nullopt},
        {"john at example dot com", "john@example.com"},
        // The local part is one name: words before it are no part of the address.
        {"dot x at c dot d", std::nullopt},
        {"a.b x y at c dot d", std::nullopt},
        {"x.y.z user at c dot d", std::nullopt},
        {"send it to john at example dot com", std::nullopt},
        {"j o h n smith at c dot d", std::nullopt},
        {"mail AT g mail dot com", "mail@gmail.com"},
        {"user at c", std::nullopt},
        {"user at c dotcom", std::nullopt},
        // " at " without " dot " after it falls through to the dotted name.
        {"c dot d at home", "c.d at home"},
        // Schemes, spelled and spoken, in any casing.
        {"h t t p s colon slash slash c dot d", "https://c.d"},
        {"h t t p colon slash slash c dot d slash docs", "http://c.d/docs"},
        {"https colon slash slash c dot d", "https://c.d"},
        {"http colon slash slash c dot d colon eight zero", "http://c.d:80"},
        {"HTTPS Colon Slash Slash c dot d", "https://c.d"},
        {"http colon slash slash", std::nullopt},
        // Web prefixes.
        {"w w w dot c dot d", "www.c.d"},
        {"w w w. c dot d", "www.c.d"},
        {"w w w . c dot d", "www.c.d"},
        {"W W W dot nvidia dot com", "www.nvidia.com"},
        // Dotted names.
        {"visit example dot com", std::nullopt},  // two words are not glued into one name
        {"my site dot c", std::nullopt},
        {"john at my site dot com", std::nullopt},
        {"g mail dot com", "gmail.com"},
        {"G Mail dot com", "gMail.com"},  // the joined letter is lower-cased, the word kept
        {"C dot D", "C.D"},
        {"one two dot three", "12.3"},
        {"one mail dot com", std::nullopt},
        {"c dot one two three", "c.123"},
        {"g one dot com", "gone.com"},  // a letter joins any following letters-only word, as specified
        {"my dash site dot c", "my-site.c"},
        {"c dot d 42x", "c.d 42x"},
        {"  c dot d  ", "c.d"},
        {"the dot com", std::nullopt},  // the stop word ends it before any dot
        {"dot", std::nullopt},
        {"c dotd", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.written) << c.text;
    }
}

// A letter followed by a stop word must not swallow it: the stop word ends the address.
TEST(ItnElectronicTest, StopWordAfterLetterEndsAddress) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"c dot d is down", "c.d is down"},
        {"c dot d for details", "c.d for details"},
        {"c dot d IS down", "c.d IS down"},
        {"write to a at c dot d", std::nullopt},  // "write to" is no part of the local part
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.written) << c.text;
    }
    EXPECT_EQ(convert_address_words("x y is z"), "xy is z");
}

// The sentence form's rule takes only a span that is wholly an address.
TEST(ItnElectronicTest, ParseWholeLeavesNoWordsAfterTheAddress) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"john at example dot com", "john@example.com"},
        {"c dot d", "c.d"},
        {"w w w dot c dot d slash docs", "www.c.d/docs"},
        {"c dot d is down", std::nullopt},
        {"john at example dot com and then", std::nullopt},
        {"c dot d 42x", std::nullopt},
        {"visit c dot d", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_whole(c.text), c.written) << c.text;
}

// Cuts are made in the text as written at positions found in its folded copy; a capital whose
// full lower-case form is longer ("İ" → "i̇") must not shift them.
TEST(ItnElectronicTest, NonAsciiCapitalsKeepCutsOnCharacterBoundaries) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"İnfo at c dot d", "İnfo@c.d"},
        {"İİ at c dot d İs", "İİ@c.d İs"},
        {"h t t p colon slash slash c dot d slash İ", "http://c.d/ İ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.written) << c.text;
    }
}

}  // namespace
}  // namespace textproc::itn::en::electronic
