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
        {"mister and misses", "mr. and misses"},  // "misses" is a title only before a name
        {"  doctor  ", "  dr.  "},  // the text is not trimmed
        // Each phrase replaces its first occurrence only, and the capital is taken from there.
        {"doctor doctor", "dr. doctor"},
        {"doctor Doctor", "dr. Doctor"},
        {"Mister mister", "Mr. mister"},
        // Whole words only, and "misses" as a title only before a name and after no subject.
        {"dismisses", std::nullopt},
        {"DİSMISSES", std::nullopt},
        {"Saintly", std::nullopt},
        {"the saints won", std::nullopt},
        {"he misses her", std::nullopt},
        {"she misses john", std::nullopt},
        {"hits and misses", std::nullopt},
        {"call misses smith", "call mrs. smith"},
        {"Misses Smith", "Mrs. Smith"},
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
        {"DİS MISSES JONES", "DİS Mrs. JONES"},
        {"İstanbul saint and İzmir doctor", "İstanbul st. and İzmir dr."},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

// The sentence form: a span is one phrase, and a title goes with the name after it.
TEST(ItnWhitelistTest, PhrasesOfTheSentenceForm) {
    const struct {
        const char* span;
        const char* previous;
        std::optional<std::string> written;
    } cases[] = {
        {"for example", "", "e.g."},
        {"For Example", "", "E.g."},
        {"r t x", "an", "RTX"},
        {"seven eleven", "", "7-eleven"},
        {"doctor smith", "", "dr. smith"},
        {"Doctor Smith", "saw", "Dr. Smith"},
        {"misses jones", "with", "mrs. jones"},
        {"saint louis", "in", "st. louis"},
        {"mister", "", std::nullopt},         // a title without a name
        {"doctor is", "the", std::nullopt},   // no name after it
        {"misses her", "he", std::nullopt},
        {"misses john", "she", std::nullopt},  // the verb after a subject
        {"saints", "the", std::nullopt},
        {"for example there", "", std::nullopt},
        {"doctor smith paid", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_phrase(c.span, c.previous), c.written) << '"' << c.span << '"';
    }
}

}  // namespace
}  // namespace textproc::itn::en::whitelist
