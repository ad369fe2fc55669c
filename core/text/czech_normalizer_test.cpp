/*
 * Runs whole texts through CzechNormalizer::normalize and compares the result with the exact
 * written form. The main tables are crossed with every time and date style, and placeholders in
 * the expected text are filled in by the same options object the normalizer got, so one row serves
 * all styles. Other tests cover switched-off and empty input, very long runs, the small-number and
 * symbol options, and use from several threads.
 */
#include "core/text/czech_normalizer.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;

// Starts from the default options, so a case that fails in one style differs from the others only
// in how times and dates are written.
NormalizationOptions styled(TimeStyle time, DateStyle date) {
    NormalizationOptions options;
    options.timeStyle = time;
    options.dateStyle = date;
    return options;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: it would be found at every step
// and the loop would not end.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(CzechNormalizer, DisabledOrEmptyTextComesBackUnchanged) {
    NormalizationOptions off;
    off.enabled = false;
    // The blank at the end is part of the check: a switched-off normalizer keeps it, while a
    // switched-on one trims it, as ‹ahoj › shows in the next test.
    EXPECT_EQ(CzechNormalizer(off).normalize("dvacet pět korun "), "dvacet pět korun ");
    for (TimeStyle time : allCases<TimeStyle>()) {
        for (DateStyle date : allCases<DateStyle>()) {
            for (bool small : {false, true}) {
                NormalizationOptions options = styled(time, date);
                options.smallNumbersAsDigits = small;
                EXPECT_EQ(CzechNormalizer(options).normalize(""), "");
            }
        }
    }
}

TEST(CzechNormalizer, TextWithoutNumbersPassesThrough) {
    const CzechNormalizer normalizer;
    // Besides plain words this holds a paragraph break, a Windows line end, a tab and a no-break
    // space, which must all survive although no number is rewritten.
    const std::string text = "Ahoj Petře,\n\ndíky za zprávu – ozvu se zítra.\r\n\tS pozdravem\u00A0Jana";
    EXPECT_EQ(normalizer.normalize(text), text);
    // Blanks are treated differently at the two ends: leading ones stay and trailing ones go, so a
    // text of nothing but blanks or line breaks becomes empty.
    EXPECT_EQ(normalizer.normalize("  ahoj"), "  ahoj");
    EXPECT_EQ(normalizer.normalize("ahoj "), "ahoj");
    EXPECT_EQ(normalizer.normalize("   "), "");
    EXPECT_EQ(normalizer.normalize("\n\n"), "");
}

TEST(CzechNormalizer, PassesRunInOrderInEveryStyle) {
    struct Case {
        const char* text;
        // "{T}" stands for the time, "{D}" for the date, as each style writes
        // them; "{D.}" is the date and the sentence's full stop, which merges
        // with the date's own.
        const char* expected;
        // A day of 0 marks a row without a date. A row without a time leaves hour and minute at 0,
        // which does no harm because its expected text has no ‹{T}› to fill.
        int hour, minute;
        int day, month;
    };
    // In the rows with ‹teda ne› or ‹pardon› the first time or date is dropped and the second kept
    // together with its own preposition. That is why ‹V 10:30 teda ne v 11:00.› is expected to
    // begin with a small ‹v›.
    const Case cases[] = {
        // Times come before numbers: ‹pět dvacet› is a time, not 5 and 20.
        {"pět dvacet", "{T}", 5, 20, 0, 0},
        {"od pěti do deseti", "od pěti do {T}", 10, 0, 0, 0},
        {"Přijď ve dvě odpoledne a vezmi dvacet korun.", "Přijď ve {T} a vezmi 20 Kč.", 14, 0, 0, 0},
        {"Přijdu v devět třicet, teda ne v deset.", "Přijdu v {T}.", 10, 0, 0, 0},
        {"v devět, pardon, v deset", "v {T}", 10, 0, 0, 0},
        {"Mám to 9:30, teda ne 10:00.", "Mám to {T}.", 10, 0, 0, 0},
        {"Ráno 7:30, teda ne 8:00.", "Ráno {T}.", 8, 0, 0, 0},
        {"V 10:30 teda ne v 11:00.", "v {T}.", 11, 0, 0, 0},
        // Dates come before numbers and merge with the sentence's full stop.
        {"Sejdeme se 16. října, teda ne 17. října.", "Sejdeme se {D.}", 0, 0, 17, 10},
        {"Platba přišla dvacátého pátého prosince.", "Platba přišla {D.}", 0, 0, 25, 12},
        {"Sraz je v pondělí šestnáctého října v devět třicet, bude nás dvacet pět lidí a stojí to sto dvacet "
         "korun.",
         "Sraz je v pondělí {D} v {T}, bude nás 25 lidí a stojí to 120 Kč.", 9, 30, 16, 10},
        {"Zavolej na plus čtyři sta dvacet sedm set sedmdesát sedm sto dvacet tři čtyři sta padesát šest.",
         "Zavolej na +420 777 123 456.", 0, 0, 0, 0},
        {"Sleva je pět až deset procent, tedy dva a půl tisíce.", "Sleva je 5–10 %, tedy 2500.", 0, 0, 0, 0},
    };
    for (TimeStyle time : allCases<TimeStyle>()) {
        for (DateStyle date : allCases<DateStyle>()) {
            const NormalizationOptions options = styled(time, date);
            const CzechNormalizer normalizer(options);
            for (const auto& c : cases) {
                std::string expected = replacedAll(c.expected, "{T}", options.time(c.hour, c.minute));
                if (c.day > 0) {
                    const std::string written = options.date(c.day, c.month);
                    // A style that ends in a full stop, as in ‹17. 10.›, already closes the
                    // sentence, so a stop is added only for styles that end otherwise. Adding it
                    // every time would expect two stops in a row.
                    expected = replacedAll(expected, "{D.}", written.ends_with(".") ? written : written + ".");
                    expected = replacedAll(expected, "{D}", written);
                }
                EXPECT_EQ(normalizer.normalize(c.text), expected)
                    << c.text << " [" << rawValue(time) << ", " << rawValue(date) << "]";
            }
        }
    }
}

// Codes come back as written in every style; dates and amounts beside them do not.
TEST(CzechNormalizer, CodesStayAsWritten) {
    struct Case {
        const char* text;
        const char* expected;  // "{D}" is 16. 10. 2026 as each style writes it
    };
    // Neighbouring rows mark the borders between codes and values. ‹16.10.2026› is a date but
    // ‹1.2.13› stays a version, and ‹25korun› splits into an amount while ‹12345678AB› stays
    // whole.
    const Case cases[] = {
        {"DIČ CZ12345678", "DIČ CZ12345678"},
        {"faktura FV2024001", "faktura FV2024001"},
        {"kód CZ123456789", "kód CZ123456789"},
        {"12345678AB", "12345678AB"},
        {"kód A19:30", "kód A19:30"},
        {"verze 2.1.3", "verze 2.1.3"},
        {"verze 2.1.3.", "verze 2.1.3."},
        {"v2.1.3", "v2.1.3"},
        {"adresa 192.168.1.10", "adresa 192.168.1.10"},
        {"verze 1.2.13", "verze 1.2.13"},
        {"5. 1.2.3", "5. 1.2.3"},
        {"16.10.2026", "{D}"},
        {"16.10.2026 a 2.1.3", "{D} a 2.1.3"},
        {"16. 10. 2026", "{D}"},
        {"25korun", "25 Kč"},
        {"12500korun a 12500", "12 500 Kč a 12 500"},
    };
    for (TimeStyle time : allCases<TimeStyle>()) {
        for (DateStyle date : allCases<DateStyle>()) {
            const NormalizationOptions options = styled(time, date);
            for (const auto& c : cases) {
                EXPECT_EQ(CzechNormalizer(options).normalize(c.text),
                          replacedAll(c.expected, "{D}", options.date(16, 10, 2026)))
                    << c.text << " [" << rawValue(time) << ", " << rawValue(date) << "]";
            }
        }
    }
}

// A run of any length is looked at only as far as it can matter.
TEST(CzechNormalizer, LongDottedRunsStayAsWritten) {
    // The run grows to 50 001 ones joined by dots. Looking ahead to the end of the run from every
    // dot would make the work grow with the square of its length.
    std::string run = "1";
    for (int k = 0; k < 50000; ++k) run += ".1";
    EXPECT_EQ(CzechNormalizer().normalize(run), run);
}

TEST(CzechNormalizer, SmallNumbersAndSymbolsFollowTheOptions) {
    NormalizationOptions options;
    // With small numbers as digits even ‹tři děti› becomes 3, and with symbols off the word
    // ‹procent› stays. By default it is the other way round: ‹tři› stays a word, but ‹pět› before
    // ‹procent› still turns into a digit.
    options.smallNumbersAsDigits = true;
    options.currencyAndPercent = false;
    EXPECT_EQ(CzechNormalizer(options).normalize("Mám tři děti a pět procent slevy."),
              "Mám 3 děti a 5 procent slevy.");
    EXPECT_EQ(CzechNormalizer().normalize("Mám tři děti a pět procent slevy."), "Mám tři děti a 5 % slevy.");
}

TEST(CzechNormalizer, SafeFromManyThreads) {
    const std::string text =
        "Ve čtvrt na osm, dvacátého pátého prosince, stojí to dvacet pět korun a přijde pět lidí.";
    // The reference comes from a single thread and is checked against a literal first, so the
    // threads are compared with a known right answer and not merely with each other.
    const std::string expected = CzechNormalizer().normalize(text);
    EXPECT_EQ(expected, "V 7:15, 25. 12., stojí to 25 Kč a přijde 5 lidí.");
    // Sized before any thread starts, so each thread writes only its own element and the vector
    // never reallocates under them; no lock is needed.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, k] {
            const CzechNormalizer normalizer;
            for (int round = 0; round < 20; ++round) results[k] = normalizer.normalize(text);
        });
    }
    // All threads must be joined before the results are read, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace velmar
