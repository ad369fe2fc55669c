#include "text-normalisation/fst/normalizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <thread>

#include "text-normalisation/fst/grammar.h"
#include "text-normalisation/fst/testing/toy_grammars.h"

namespace textproc::fst {
namespace {

std::optional<std::string> toy(Language language, std::string_view text) {
    return normalize_with(testing::toy_grammars(), language, text);
}

TEST(GrammarNormalizers, EnglishSpeaksNumbersThroughTheTestGrammars) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"I have 23 apples.", "I have twenty three apples."},
        {"0", "zero"},
        {"7 11 40 99", "seven eleven forty ninety nine"},
        {"100 105 110 999", "one hundred one hundred five one hundred ten nine hundred ninety nine"},
        {"-5 degrees", "minus five degrees"},
        {"Wait, (really) 3 now!", "Wait, (really) three now!"},
        // The hyphen keeps the input's spacing; it is no minus between two numbers.
        {"5-6", "five-six"},
        {"x: 12", "x: twelve"},
        // Only numbers up to 999 without leading zeros are cardinals; other runs stay as written.
        {"1000 007 23rd", "1000 007 23rd"},
        // The post-process grammar: "a" before a number word that starts with a vowel sound.
        {"a 8 hour day, a 11 year old", "an eight hour day, an eleven year old"},
        {"a 9 day week", "a nine day week"},
        // Pieces are joined by one space, then trimmed.
        {"  12   apples  ", "twelve apples"},
        // A control character the classify grammar cannot read: the text comes back as it was.
        {" bell\a 23 ", " bell\a 23 "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toy(Language::en, c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(GrammarNormalizers, ChineseJoinsPiecesWithoutSpaces) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"23", "二十三"},
        {"我有23个苹果", "我有二十三个苹果"},
        {"0 5 10 15 20", "零 五 十 十五 二十"},
        {"105 110 115 200 999", "一百零五 一百一十 一百一十五 二百 九百九十九"},
        {"温度-5度", "温度负五度"},
        // Spaces only where the input had them.
        {"iPhone 15 Pro", "iPhone 十五 Pro"},
        {"1234和007", "1234和007"},
        {"第3,第4.", "第三,第四."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toy(Language::zh, c.input), c.expected) << '"' << c.input << '"';
    }
}

// No language has its real grammars in the library: each entry gives nothing, and so does a
// language whose grammars a set lacks.
TEST(GrammarNormalizers, LanguagesWithoutTheirGrammarsGiveNothing) {
    const struct {
        const char* language;
        std::optional<std::string> (*normalize)(std::string_view);
    } languages[] = {
        {"de", de::normalize}, {"en", en::normalize}, {"es", es::normalize}, {"fr", fr::normalize},
        {"hi", hi::normalize}, {"ja", ja::normalize}, {"zh", zh::normalize},
    };
    for (const auto& l : languages) {
        EXPECT_EQ(l.normalize("I have 23 apples."), std::nullopt) << l.language;
        EXPECT_EQ(l.normalize(""), std::nullopt) << l.language;
    }
    for (const Language language : {Language::de, Language::es, Language::fr, Language::hi, Language::ja}) {
        EXPECT_EQ(toy(language, "Ich habe 23 Äpfel."), std::nullopt);
    }
}

// Runs in a process of its own, where no grammar has been loaded yet.
TEST(GrammarNormalizersDeathTest, TwoThreadsStartingEnglishAtOnceLoadItsGrammarsOnceAndNoOthers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int faults = 0;
            const GrammarSet& set = testing::toy_grammars();
            for (std::size_t i = 0; i < kGrammarCount; ++i) {
                faults |= set.load_count(static_cast<GrammarId>(i)) != 0 ? 1 : 0;
            }
            std::latch start(2);
            std::optional<std::string> first;
            std::optional<std::string> second;
            std::thread a([&] {
                start.arrive_and_wait();
                first = toy(Language::en, "I have 23 apples.");
            });
            std::thread b([&] {
                start.arrive_and_wait();
                second = toy(Language::en, "a 8 hour day");
            });
            a.join();
            b.join();
            for (const GrammarId id : {GrammarId::en_classify, GrammarId::en_verbalize, GrammarId::en_postprocess}) {
                faults |= set.load_count(id) != 1 ? 2 : 0;
            }
            for (const GrammarId id : {GrammarId::zh_classify, GrammarId::zh_verbalize}) {
                faults |= set.load_count(id) != 0 ? 4 : 0;
            }
            faults |= first != "I have twenty three apples." ? 8 : 0;
            faults |= second != "an eight hour day" ? 16 : 0;
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace textproc::fst
