/*
 * Exercises counting, promotion, ageing, refusal and the JSON form of the ledger. Times are passed
 * in as days after one fixed start, so no result depends on the real clock. Where a call must
 * change nothing, the ledger is copied beforehand and compared with `==`, which covers texts,
 * counts and dates alike.
 */
#include "core/text/correction_evidence_ledger.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Observation = CorrectionEvidenceLedger::Observation;
using Date = CorrectionEvidenceLedger::Date;

// A whole number of seconds, so the JSON test can expect exactly 800000000.0 for it, and
// 800864000.0 ten days (864 000 s) later.
const Date kStart = platform::dateFromSecondsSinceReferenceDate(800'000'000);

// Takes fractions and negative values: 1.0 / 86'400 is one second, -5 lies five days before the
// start. The cast cuts off what is finer than a clock tick.
Date daysLater(double days) {
    return kStart + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(days * 86'400));
}

TEST(CorrectionEvidenceLedger, NewLedgerIsEmptyAndEncodesAnEmptyEvidenceObject) {
    CorrectionEvidenceLedger ledger;
    EXPECT_EQ(ledger.pendingCount(), 0);
    // The key is written even for an empty ledger, because decoding requires it.
    EXPECT_EQ(nlohmann::json(ledger).dump(), R"({"evidence":{}})");
    EXPECT_EQ(nlohmann::json::parse(R"({"evidence":{}})").get<CorrectionEvidenceLedger>(), ledger);
}

TEST(CorrectionEvidenceLedger, FoldedPairSharesOneEntryUntilPromoted) {
    CorrectionEvidenceLedger ledger;
    EXPECT_EQ(ledger.observe("Praha", "praha", 2, kStart), (Observation{1, false}));
    EXPECT_EQ(ledger.pendingCount(), 1);
    // Spelled differently from the first sighting but folded to the same key, so the count goes
    // from 1 to 2 and the entry leaves the ledger.
    EXPECT_EQ(ledger.observe("Praha", "PRAHA", 2, daysLater(10)), (Observation{2, true}));
    EXPECT_EQ(ledger.pendingCount(), 0);
    // A promoted pair starts over.
    EXPECT_EQ(ledger.observe("Praha", "praha", 2, daysLater(11)), (Observation{1, false}));
}

TEST(CorrectionEvidenceLedger, PairKeyFoldsCaseAndDiacritics) {
    // Both halves may fold alike and the pair still counts: observe refuses on NFC equality, not
    // on equal folded texts.
    EXPECT_EQ(CorrectionEvidenceLedger::pairKey("PRAHA", "Práha"), "praha\x1fpraha");
    EXPECT_EQ(CorrectionEvidenceLedger::pairKey("Kubernetes", "kubernetis"), "kubernetes\x1fkubernetis");
    // The separator keeps ‹ab›/‹c› and ‹a›/‹bc› apart.
    EXPECT_NE(CorrectionEvidenceLedger::pairKey("ab", "c"), CorrectionEvidenceLedger::pairKey("a", "bc"));
}

TEST(CorrectionEvidenceLedger, ThresholdBelowTwoActsAsTwo) {
    struct Case {
        std::int64_t threshold;
        std::int64_t promotedAt;
    };
    // The floor in observe lifts -3, 0 and 1 to 2. With threshold 3 the loop expects {1, false},
    // {2, false}, {3, true}, and the pair stays pending until that last step.
    const Case cases[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}};
    for (const Case& c : cases) {
        CorrectionEvidenceLedger ledger;
        for (std::int64_t n = 1; n <= c.promotedAt; ++n) {
            const bool last = n == c.promotedAt;
            EXPECT_EQ(ledger.observe("meeting", "mítink", c.threshold, daysLater(static_cast<double>(n))),
                      (Observation{n, last}))
                << "threshold " << c.threshold << ", observation " << n;
            EXPECT_EQ(ledger.pendingCount(), last ? 0 : 1);
        }
    }
}

TEST(CorrectionEvidenceLedger, EntriesOlderThanNinetyDaysAreForgotten) {
    struct Case {
        double secondObservationDay;
        std::int64_t count;
    };
    const Case cases[] = {
        {90, 2},                       // exactly 90 days old stays
        {90 + 1.0 / 86'400, 1},        // one second more is too old
        {91, 1},
        {-5, 2},                       // dated after now stays
    };
    for (const Case& c : cases) {
        CorrectionEvidenceLedger ledger;
        // Threshold 3 keeps the second sighting from promoting, so the count alone tells what
        // happened to the first: 2 if it survived, 1 if it was aged out.
        ledger.observe("Praha", "praha", 3, kStart);
        EXPECT_EQ(ledger.observe("Praha", "praha", 3, daysLater(c.secondObservationDay)), (Observation{c.count, false}))
            << "day " << c.secondObservationDay;
    }
}

TEST(CorrectionEvidenceLedger, AgeingRemovesEveryStaleEntryOnlyWhenRecording) {
    CorrectionEvidenceLedger ledger;
    ledger.observe("Praha", "praha", 2, kStart);
    ledger.observe("Brno", "brňo", 2, daysLater(50));
    EXPECT_EQ(ledger.pendingCount(), 2);
    const CorrectionEvidenceLedger before = ledger;
    // A refused observation ages nothing.
    EXPECT_EQ(ledger.observe("Ostrava", " ", 2, daysLater(120)), (Observation{0, false}));
    EXPECT_EQ(ledger, before);
    // The sweep covers the whole map, not just the observed pair: recording Plzeň at day 120 drops
    // Praha, last seen at day 0.
    EXPECT_EQ(ledger.observe("Plzeň", "plzen", 2, daysLater(120)), (Observation{1, false}));
    EXPECT_EQ(ledger.pendingCount(), 2);  // Praha went, Plzeň came, Brno (70 days) stays
    // Brno was last seen at day 50, 71 days earlier, so its count of 1 still stands and this
    // sighting makes it 2.
    EXPECT_EQ(ledger.observe("Brno", "brňo", 2, daysLater(121)), (Observation{2, true}));
}

TEST(CorrectionEvidenceLedger, RefusedObservationsLeaveTheLedgerAsItWas) {
    struct Case {
        const char* canonical;
        const char* alias;
    };
    // Trimming must also take the no-break space, which makes the fourth alias empty.
    const Case cases[] = {
        {"", "praha"},
        {"Praha", ""},
        {" \t\n", "praha"},
        {"Praha", "\u00a0\n"},
        {"Praha", "Praha"},
        {" Praha\n", "Praha "},                 // equal once trimmed
        {"Pra\u0301ha", "Práha"},              // canonically equivalent
    };
    for (const Case& c : cases) {
        CorrectionEvidenceLedger ledger;
        ledger.observe("Brno", "brno", 2, kStart);
        const CorrectionEvidenceLedger before = ledger;
        // Day 200 is well past the 90 days of the Brno entry. A refused call that aged the ledger
        // would remove it and fail the comparison below.
        EXPECT_EQ(ledger.observe(c.canonical, c.alias, 2, daysLater(200)), (Observation{0, false}))
            << "‹" << c.canonical << "› ← ‹" << c.alias << "›";
        EXPECT_EQ(ledger, before);
    }
    // Only the case differs: that is a correction worth counting.
    CorrectionEvidenceLedger ledger;
    EXPECT_EQ(ledger.observe("praha", "Praha", 2, kStart), (Observation{1, false}));
}

TEST(CorrectionEvidenceLedger, ClearForgetsEverything) {
    CorrectionEvidenceLedger ledger;
    ledger.observe("Praha", "praha", 2, kStart);
    ledger.observe("meeting", "mítink", 2, kStart);
    ledger.clear();
    EXPECT_EQ(ledger.pendingCount(), 0);
    EXPECT_EQ(ledger, CorrectionEvidenceLedger());
    // Had the entry outlived the clearing, this would be the second sighting and come back as {2,
    // true}.
    EXPECT_EQ(ledger.observe("Praha", "praha", 2, daysLater(1)), (Observation{1, false}));
}

TEST(CorrectionEvidenceLedger, JsonKeepsTheFirstSpellingTrimmedAndTheLatestDate) {
    CorrectionEvidenceLedger ledger;
    ledger.observe("  Praha\n", "praha ", 3, kStart);
    // Same key as the line above, so it raises the count to 2 and moves the date, while the stored
    // spelling stays ‹Praha› and ‹praha›. Threshold 3 keeps the pair in the ledger to be encoded.
    ledger.observe("PRAHA", "Práha", 3, daysLater(10));
    ledger.observe("meeting", "mítink", 3, kStart);
    // The exact text can be compared because nlohmann::json sorts object keys by default: ‹alias›
    // comes before ‹canonical›, and ‹meeting› before ‹praha›. The separator U+001F is a control
    // character, so the dump escapes it.
    EXPECT_EQ(nlohmann::json(ledger).dump(),
              "{\"evidence\":{"
              "\"meeting\\u001fmitink\":{\"alias\":\"mítink\",\"canonical\":\"meeting\",\"count\":1,"
              "\"lastObservedAt\":800000000.0},"
              "\"praha\\u001fpraha\":{\"alias\":\"praha\",\"canonical\":\"Praha\",\"count\":2,"
              "\"lastObservedAt\":800864000.0}}}");
}

TEST(CorrectionEvidenceLedger, JsonRoundTrip) {
    CorrectionEvidenceLedger ledger;
    ledger.observe("Praha", "praha", 3, kStart);
    ledger.observe("Praha", "praha", 3, daysLater(2));
    ledger.observe("Nový Jičín", "nový jičín", 3, daysLater(3));
    const nlohmann::json encoded = ledger;
    // Goes through text rather than the JSON value alone, so the printed form of the dates has to
    // survive as well.
    const auto decoded = nlohmann::json::parse(encoded.dump()).get<CorrectionEvidenceLedger>();
    EXPECT_EQ(decoded, ledger);
    EXPECT_EQ(decoded.pendingCount(), 2);
    EXPECT_EQ(nlohmann::json(decoded), encoded);

    // A decoded ledger goes on counting where the stored one stopped.
    auto resumed = decoded;
    // The stored count of 2 becomes 3 and meets the threshold, though the spelling differs from
    // the stored one.
    EXPECT_EQ(resumed.observe("PRAHA", "Praha", 3, daysLater(4)), (Observation{3, true}));

    // Stored text written elsewhere decodes and encodes to the same JSON.
    const auto stored = nlohmann::json::parse(
        R"({"evidence":{"kubernetes\u001fkubernetis":{"canonical":"Kubernetes","alias":"kubernetis",)"
        R"("count":1,"lastObservedAt":799999999.5}}})");
    const auto fromStored = stored.get<CorrectionEvidenceLedger>();
    EXPECT_EQ(fromStored.pendingCount(), 1);
    // The date ends in half a second, so this also shows that fractions of a second survive
    // decoding and encoding.
    EXPECT_EQ(nlohmann::json(fromStored), stored);
    auto continued = fromStored;
    // Counts as the second sighting because the stored key is the one pairKey builds for these
    // texts; under another key the pair would start at 1.
    EXPECT_EQ(continued.observe("Kubernetes", "kubernetis", 2, kStart), (Observation{2, true}));
}

TEST(CorrectionEvidenceLedger, AStoredCountAtTheLimitStaysThere) {
    auto ledger = nlohmann::json::parse(
                      R"({"evidence":{"praha\u001fpraha":{"canonical":"Praha","alias":"praha",)"
                      R"("count":9223372036854775807,"lastObservedAt":800000000}}})")
                      .get<CorrectionEvidenceLedger>();
    // Adding 1 to INT64_MAX would overflow a signed integer; the saturating sum stays there and so
    // still meets a threshold of INT64_MAX. The stored date equals `kStart`, so ageing leaves the
    // entry in place.
    EXPECT_EQ(ledger.observe("Praha", "praha", INT64_MAX, kStart), (Observation{INT64_MAX, true}));
}

TEST(CorrectionEvidenceLedger, DecodingRequiresEveryKeyWithItsType) {
    const std::string entry = R"("canonical":"Praha","alias":"praha","count":1,"lastObservedAt":800000000)";
    // The rows go from the outer object inwards: the ‹evidence› value, the entry, a missing key,
    // then a wrong type. The count 1.5 matters because a plain nlohmann conversion to an integer
    // would quietly cut it to 1.
    const char* invalid[] = {
        R"({})",
        R"({"evidence":null})",
        R"({"evidence":[]})",
        R"({"evidence":{"k":null}})",
        R"({"evidence":{"k":"Praha"}})",
        R"({"evidence":{"k":{"alias":"praha","count":1,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","count":1,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","count":1}}})",
        R"({"evidence":{"k":{"canonical":1,"alias":"praha","count":1,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":null,"count":1,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","count":"1","lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","count":1.5,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","count":true,"lastObservedAt":800000000}}})",
        R"({"evidence":{"k":{"canonical":"Praha","alias":"praha","count":1,"lastObservedAt":"2026-05-08T00:00:00Z"}}})",
    };
    for (const char* text : invalid) {
        // Parse errors derive from the same exception type, so a new row must be well-formed JSON
        // to test the decoding at all.
        EXPECT_THROW(nlohmann::json::parse(text).get<CorrectionEvidenceLedger>(), nlohmann::json::exception) << text;
    }
    // The counterpart to the rows above: a complete entry decodes, an unknown key beside
    // ‹evidence› is ignored, and the entry key ‹k› is accepted although pairKey would not build
    // it.
    EXPECT_NO_THROW(nlohmann::json::parse("{\"evidence\":{\"k\":{" + entry + "}},\"extra\":1}")
                        .get<CorrectionEvidenceLedger>());
}

}  // namespace
}  // namespace velmar
