#include "text-normalisation/itn/en/whitelist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::whitelist {
namespace {

TEST(ItnWhitelistTest, WritesFixedPhrases) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        // Phrases that count only as the whole text, in any casing and spacing around them.
        {"r t x", "RTX"},
        {" R T X\t", "RTX"},
        {"an r t x card", std::nullopt},
        {"cat five e", "CAT5e"},
        {"a cat five e cable", std::nullopt},
        {"p c i e x eight", "PCIe x8"},
        {"C U D N N", "cuDNN"},  // the written form comes back as it is, never capitalised
        // Phrases replaced anywhere, keeping the text around them as it was.
        {"l g a eleven fifty socket", "LGA 1150 socket"},
        {"the s and p five hundred index", "the S&P 500 index"},
        {"seven eleven", "7-eleven"},
        {"Seven Eleven", "7-eleven"},  // a digit has no capital
        {"for example", "e.g."},
        {"For example", "E.g."},
        {"Doctor Smith", "Dr. Smith"},
        {"DOCTOR WHO", "Dr. WHO"},
        {"the saint and the doctor", "the st. and the dr."},
        {"mister and misses", "mr. and mrs."},
        {"  doctor  ", "  dr.  "},  // the text is not trimmed
        // Each phrase replaces its first occurrence only, and the capital is taken from there.
        {"doctor doctor", "dr. doctor"},
        {"doctor Doctor", "dr. Doctor"},
        {"Mister mister", "Mr. mister"},
        {"dismisses", "dismrs."},  // inside longer words too
        {"Saintly", "St.ly"},
        {"mr. smith", std::nullopt},
        {"doc tor", std::nullopt},
        {"hello world", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

// Full lower-casing turns the two-byte "İ" into three bytes, so positions found in such a copy
// would land behind the phrase in the text itself.
TEST(ItnWhitelistTest, ReplacesAtTheRightPlaceAfterNonAsciiCapitals) {
    const struct {
        const char* spoken;
        const char* written;
    } cases[] = {
        {"İ doctor", "İ dr."},
        {"İİ Mister İ", "İİ Mr. İ"},
        {"DİSMISSES", "DİSMrs."},
        {"İstanbul saint and İzmir doctor", "İstanbul st. and İzmir dr."},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::whitelist
