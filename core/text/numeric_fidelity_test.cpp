/*
 * Checks which number tokens are read from a text and when a rewrite counts as keeping them.
 */
#include "core/text/numeric_fidelity.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(NumericFidelity, Tokens) {
    using V = std::vector<std::string>;
    EXPECT_EQ(NumericFidelity::numbers("stojí 1 000 Kč"), (V{"1000"}));
    // A no-break space and a narrow one group digits just as a plain space does.
    EXPECT_EQ(NumericFidelity::numbers("12\u00A0500 a 3\u202F000"), (V{"12500", "3000"}));
    EXPECT_EQ(NumericFidelity::numbers("3,5 litru"), (V{"3.5"}));
    EXPECT_EQ(NumericFidelity::numbers("v 10:30"), (V{"10", "30"}));
    EXPECT_EQ(NumericFidelity::numbers("formát A4, MP3"), V{});
}

TEST(NumericFidelity, PreservesNumbers) {
    struct Case {
        const char* from;
        const char* to;
        bool preserved;
    };
    // "10:30" is two tokens and "10.30" is one, so that pair differs. Order counts too, a number
    // written as a word is lost, and "A4" against "A5" passes because neither holds a token.
    const Case cases[] = {
        {"stojí 1 000 Kč", "stojí 1000 Kč", true},
        {"3,5 litru", "3.5 litru", true},
        {"v 10:30", "v 10.30", false},
        {"5 a 7", "7 a 5", false},
        {"5 a 7", "5, 7 a 9", false},
        {"formát A4", "formát A5", true},
        {"bez čísel", "taky bez", true},
        {"mám 5 jablek", "mám pět jablek", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumericFidelity::preservesNumbers(c.from, c.to), c.preserved) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace velmar
