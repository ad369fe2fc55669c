/*
 * Checks the texts and the barcode seed that the receipt derives from its word count, speaking
 * time and link. Each table row or assertion feeds one input to a free function and compares the
 * exact string that comes back.
 */
#include "app/insights/receipt_paper_rules.h"

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

TEST(ReceiptPaperRulesTest, SavedTimeIsTypingAt40WordsAMinuteLessTheSpeaking) {
    struct Case {
        int64_t words;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {1200, 600, "20 min"},     // 30 − 10
        {6000, 1800, "2 h 0 min"}, // 150 − 30
        {40, 120, "0 min"},        // speaking took longer than typing would
        {0, 0, "0 min"},
        {2610, 0, "1 h 5 min"},    // 65.25 minutes
    };
    for (const Case& c : cases) EXPECT_EQ(receiptSavedTime(c.words, c.seconds).toStdString(), c.text) << c.words;
}

TEST(ReceiptPaperRulesTest, CountsAreGroupedTheCzechWayAndThePaceIsPlain) {
    // The bytes C2 A0 are a no-break space in UTF-8. The literal is split after them because a hex
    // escape swallows every hex digit that follows, so the digits of 200 would join the escape.
    EXPECT_EQ(receiptWordCount(1200).toStdString(), "1\xC2\xA0" "200 slov");
    EXPECT_EQ(receiptWordCount(1234567).toStdString(), "1\xC2\xA0" "234\xC2\xA0" "567 slov");
    EXPECT_EQ(receiptWordCount(0).toStdString(), "0 slov");
    EXPECT_EQ(receiptWordCount(1).toStdString(), "1 slovo");
    // Czech has one form for 1, another for 2 to 4 and a third for 0 and for 5 upwards.
    EXPECT_EQ(receiptWordCount(3).toStdString(), "3 slova");
    EXPECT_EQ(receiptPace(1200, 600).toStdString(), "120 slov/min");
    EXPECT_EQ(receiptPace(120000, 6000).toStdString(), "1200 slov/min");  // no grouping
    // 100 words in 0.75 minutes is 133.33 a minute, printed without the fraction.
    EXPECT_EQ(receiptPace(100, 45).toStdString(), "133 slov/min");
    // With no speaking time there is nothing to divide by, so a dash stands in for the pace.
    EXPECT_EQ(receiptPace(500, 0).toStdString(), "–");
}

TEST(ReceiptPaperRulesTest, PrintedAddressDropsTheSchemeWwwAndOneFinalSlash) {
    struct Case {
        const char* link;
        const char* printed;
    };
    const Case cases[] = {
        {"https://www.velmar.cz/tyden/", "VELMAR.CZ/TYDEN"},
        {"https://velmar.cz//", "VELMAR.CZ/"},  // only one final slash goes
        {"", "PRODUKT.CZ"},
        {"https://www./", "PRODUKT.CZ"},  // nothing left
        {"/", "PRODUKT.CZ"},
        {"http://example.com", "HTTP://EXAMPLE.COM"},  // only "https://" is taken away
        {"a.cz/https://b", "A.CZ/B"},                  // every occurrence
    };
    for (const Case& c : cases)
        EXPECT_EQ(receiptPrintedAddress(QString::fromUtf8(c.link), "produkt.cz").toStdString(), c.printed) << c.link;
    EXPECT_EQ(ReceiptRules().printedAddress(""), receiptWebAddress().toUpper());
    // Keeps the comparison above from passing on two empty strings.
    EXPECT_FALSE(receiptWebAddress().isEmpty());
}

TEST(ReceiptPaperRulesTest, TheBarcodeIsSeededByTheWholeLinkElseTheHeading) {
    EXPECT_EQ(receiptBarcodeSeed("https://www.velmar.cz/", "TÝDEN 5"), "https://www.velmar.cz/");
    EXPECT_EQ(receiptBarcodeSeed("", "TÝDEN 5"), "TÝDEN 5");
}

}  // namespace
}  // namespace velmar::insights
