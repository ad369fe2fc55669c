/*
 * Pins down the wording rules of the diagnostics window and the view model that applies them. The
 * first tests call the free functions in the diagnostics namespace with hand-built values, so a
 * broken rule shows up without a store in play. The fixture then sets a model over a store and
 * settings; its tests write to those two and read the outcome from the model's properties, with
 * signal spies counting the notifications. Where a test compares details with summaryLine or
 * recordJson, it checks which record was chosen, since the wording is already covered above.
 */
#include "app/stores/debug_view_model.h"

#include <chrono>
#include <optional>
#include <string>

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/desktop/login_item.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

TEST(DiagnosticsRules, MillisecondsAreWholeNumbersAndAbsentOnesADash) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // 699.5 and 699.4 lie on either side of the rounding step: the half goes up to 700, the other
    // down to 699. A measured 0.0 is "0" and must not be taken for an absent value, and 12345678
    // shows that neither digit grouping nor an exponent gets into the text.
    const Case cases[] = {
        {std::nullopt, "—"}, {0.0, "0"},          {0.4, "0"},         {699.5, "700"},
        {699.4, "699"},      {1234.56, "1235"},    {12345678.0, "12345678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnostics::millisecondText(c.value), c.text) << c.text;
        // The unit follows the dash as well, so an absent percentile reads "— ms".
        EXPECT_EQ(diagnostics::tileText(c.value), std::string(c.text) + " ms");
    }
}

TEST(DiagnosticsRules, TheDetailsShowTheSelectedRecordWhileItIsHeldElseTheNewest) {
    // The test relies on each new record having an id of its own; with equal ids the search for
    // older.id would already stop at records[0].
    const LatencyRecord newest, older;
    const std::vector<LatencyRecord> records{newest, older};
    EXPECT_EQ(diagnostics::selectedRecord({}, std::nullopt), nullptr);
    EXPECT_EQ(diagnostics::selectedRecord({}, older.id), nullptr);
    // Compared by address: the result points into the caller's vector, not at a copy, so it must
    // not be used after that vector changes or goes away.
    EXPECT_EQ(diagnostics::selectedRecord(records, std::nullopt), &records[0]);
    EXPECT_EQ(diagnostics::selectedRecord(records, older.id), &records[1]);
    EXPECT_EQ(diagnostics::selectedRecord(records, platform::Uuid::random()), &records[0]);
}

TEST(DiagnosticsRules, TheSummaryLineNamesEveryPieceAndFillsTheGaps) {
    LatencyRecord bare;
    // The gaps are not all filled alike. An empty model leaves nothing between its two separators,
    // an empty device becomes a dash, and a missing insertion method gets words of its own.
    EXPECT_EQ(diagnostics::summaryLine(bare), "deepgram ·  · FAST · mic: — · 0 terms · 0 slov · bez vložení");

    LatencyRecord full;
    full.provider = "soniox";
    full.model = "stt-rt-v3";
    full.mode = "smart";
    full.input_device = "Vestavěný mikrofon";
    full.term_count = 12;
    full.word_count = 1042;
    full.insertion_method = "clipboard-dispatched";
    EXPECT_EQ(diagnostics::summaryLine(full),
              "soniox · stt-rt-v3 · SMART · mic: Vestavěný mikrofon · 12 terms · 1042 slov · clipboard-dispatched");
}

TEST(DiagnosticsRules, TheRecordJsonIsPrettySortedAndDatedInIso8601) {
    LatencyRecord record(std::chrono::system_clock::time_point(1741335330s));
    record.total_release_to_insert_ms = 0.4;
    const std::string json = diagnostics::recordJson(record);
    // The line break and two spaces in the searched text prove the indentation, and the three
    // neighbouring keys prove the sorting: "con" before "cor" before "cre".
    EXPECT_NE(json.find("\n  \"context_enabled\": false,\n  \"corrector_used\": false,\n  \"createdAt\": "
                        "\"2025-03-07T08:15:30Z\""),
              std::string::npos)
        << json;
    const auto parsed = nlohmann::json::parse(json);
    // A time that was not measured leaves its key out instead of writing null, so the number of
    // keys depends on which optional fields are set. The total keeps its 0.4 here, although a tile
    // would round it to "0".
    EXPECT_EQ(parsed.size(), 20u);
    EXPECT_EQ(parsed["total_release_to_insert_ms"], 0.4);
    EXPECT_FALSE(parsed.contains("insertion_ms"));

    LatencyRecord broken;
    // The byte 0xFF cannot occur in UTF-8, and nlohmann::json throws when it has to dump such a
    // string. The caller gets an empty text, not the exception.
    broken.provider = "\xff";
    EXPECT_EQ(diagnostics::recordJson(broken), "");
}

TEST(DiagnosticsRules, TheTimeColumnIsTheTimeOfDayInTheLocalesShortStyle) {
    const auto time = std::chrono::system_clock::time_point(1741335330s);  // 08:15:30 UTC
    // Prague is one hour ahead of UTC in early March, so 08:15 becomes 9:15, without a leading
    // zero in the Czech short style.
    EXPECT_EQ(diagnostics::timeOfDay(time, QLocale(QLocale::Czech), QTimeZone("Europe/Prague")), "9:15");
    // The expected text is asked of QLocale, because Qt's locale data decide which space stands
    // before AM or PM.
    EXPECT_EQ(diagnostics::timeOfDay(time, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()),
              QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime(8, 15, 30), QLocale::ShortFormat));
}

TEST(DiagnosticsRules, ThePanelTitlesNameTheProviderAndWhatWasUsed) {
    TranscriptDebugSample sample;
    sample.provider = "soniox";
    EXPECT_EQ(diagnostics::rawPanelTitle(sample), "1 · Surový přepis · soniox");
    struct Case {
        bool corrector, smart;
        const char* title;
    };
    // All four combinations, since the two flags must be worded independently of each other.
    const Case cases[] = {
        {false, false, "3 · Finální text · AI korektor nepoužit · SMART nepoužit"},
        {false, true, "3 · Finální text · AI korektor nepoužit · SMART použit"},
        {true, false, "3 · Finální text · AI korektor použit · SMART nepoužit"},
        {true, true, "3 · Finální text · AI korektor použit · SMART použit"},
    };
    for (const Case& c : cases) {
        sample.correctorUsed = c.corrector;
        sample.smartUsed = c.smart;
        EXPECT_EQ(diagnostics::finalPanelTitle(sample), c.title);
    }
}

// The model over a real store and real settings in memory.
class DebugViewModelTest : public ::testing::Test {
protected:
    DebugViewModelTest() {
        model.setStore(&store);
        model.setSettings(&settings);
    }

    // Returns the record so that a test can look it up later by its id. The manual clock is not
    // advanced in these tests, so the records share one time and "newest" comes from the order of
    // recording.
    LatencyRecord add(const std::string& outcome, std::optional<double> total) {
        LatencyRecord record(clock.wallNow());
        record.outcome = outcome;
        record.total_release_to_insert_ms = total;
        store.record(record, true);
        return record;
    }

    // Members are built from top to bottom and destroyed in reverse. The settings and the store
    // take objects declared above them, and the model comes last so that it goes before the store
    // and the settings it watches.
    platform::ManualClock clock;
    settingstest::RecordingDefaults defaults;
    platform::InMemoryLoginItem loginItem;
    AppSettings settings{defaults, loginItem};
    LatencyStore store{clock};
    DebugViewModel model;
};

TEST_F(DebugViewModelTest, WithoutRecordsTheTilesShowADashAndThereAreNoDetails) {
    EXPECT_EQ(model.p50Text(), "— ms");
    EXPECT_EQ(model.p95Text(), "— ms");
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_FALSE(model.hasRecord());
    EXPECT_EQ(model.selectedRow(), -1);
}

TEST_F(DebugViewModelTest, TheTilesFollowTheSuccessfulTotals) {
    QSignalSpy spy(&model, &DebugViewModel::recordsChanged);
    // The expected figures are measured values, not interpolated ones: by nearest rank the 50th
    // percentile of four totals is the second, 200 and not the mean 250, and the 95th is the
    // fourth, since 0.95 · 4 = 3.8 rounds up.
    for (double total : {100.0, 200.0, 300.0, 400.0}) add("success", total);
    add("cancelled", 50);
    // The cancelled record notifies too, because it still adds a row to the table.
    EXPECT_EQ(spy.count(), 5);
    EXPECT_EQ(model.p50Text(), "200 ms");
    EXPECT_EQ(model.p95Text(), "400 ms");
}

TEST_F(DebugViewModelTest, TheDetailsFollowTheSelectionAndFallBackToTheNewest) {
    const LatencyRecord first = add("success", 100);
    const LatencyRecord second = add("error", std::nullopt);
    EXPECT_EQ(model.summary().toStdString(), diagnostics::summaryLine(second));
    // Showing the newest record by default is not a selection, so no row carries it.
    EXPECT_EQ(model.selectedRow(), -1);

    QSignalSpy details(&model, &DebugViewModel::detailsChanged);
    model.setSelection(QString::fromStdString(first.id.uuidString()));
    EXPECT_EQ(details.count(), 1);
    // The list is newest first, which puts the older record in row 1.
    EXPECT_EQ(model.selectedRow(), 1);
    EXPECT_EQ(model.recordJson().toStdString(), diagnostics::recordJson(first));

    // A hundred newer records push the selected one out.
    for (int i = 0; i < 100; ++i) add("success", 10);
    // 102 records were added and 100 are kept, so both early ones are gone. The selected id then
    // matches no row, and the details fall back to the newest record.
    EXPECT_EQ(model.rows().size(), 100);
    EXPECT_EQ(model.selectedRow(), -1);
    EXPECT_EQ(model.recordJson().toStdString(), diagnostics::recordJson(store.records().front()));

    model.clear();
    EXPECT_FALSE(model.hasRecord());
    EXPECT_TRUE(model.rows().isEmpty());
}

TEST_F(DebugViewModelTest, TheRowsCarryEveryColumn) {
    LatencyRecord record(std::chrono::system_clock::time_point(1741335330s));
    record.outcome = "success";
    record.provider = "soniox";
    record.hotkey_to_recording_ms = 41.2;
    record.release_to_stt_final_ms = 699.5;
    record.postprocess_ms = 3;
    record.total_release_to_insert_ms = 812.7;
    store.record(record, true);
    // Fixes the locale and zone, because the machine's own would otherwise decide the time column.
    model.setTimeStyle(QLocale(QLocale::Czech), QTimeZone("Europe/Prague"));
    const QVariantMap row = model.rows().front().toMap();
    EXPECT_EQ(row["id"].toString().toStdString(), record.id.uuidString());
    EXPECT_EQ(row["time"], "9:15");
    EXPECT_EQ(row["outcome"], "success");
    EXPECT_EQ(row["provider"], "soniox");
    // The cells carry finished text without a unit: 41.2 gives "41" and 812.7 gives "813", while
    // the two times left unset give a dash.
    EXPECT_EQ(row["mic"], "41");
    EXPECT_EQ(row["partial"], "—");
    EXPECT_EQ(row["sttFinal"], "700");
    EXPECT_EQ(row["polish"], "3");
    EXPECT_EQ(row["insertion"], "—");
    EXPECT_EQ(row["total"], "813");
}

TEST_F(DebugViewModelTest, TheTranscriptSectionFollowsTheSettingAndTheNewestSample) {
    EXPECT_FALSE(model.transcriptShown());
    QSignalSpy shown(&model, &DebugViewModel::transcriptShownChanged);
    settings.setTranscriptDiagnosticsEnabled(true);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(model.transcriptShown());
    EXPECT_FALSE(model.hasSample());

    store.recordSample("ahoj jak se mas", "Ahoj, jak se máš?", "Ahoj, jak se máte?", "soniox", false, false, true);
    // Each text differs from the first sample's, so a panel still showing the older sample would
    // fail here.
    store.recordSample("raw", "fast", "final", "deepgram", false, true, true);
    EXPECT_TRUE(model.hasSample());
    EXPECT_EQ(model.rawTitle(), "1 · Surový přepis · deepgram");
    EXPECT_EQ(model.rawText(), "raw");
    EXPECT_EQ(model.fastText(), "fast");
    EXPECT_EQ(model.finalText(), "final");
    EXPECT_EQ(model.finalTitle(), "3 · Finální text · AI korektor nepoužit · SMART použit");

    // A record is added first so that clearing the samples can be seen to leave the records alone.
    add("success", 100);
    model.clearSamples();
    EXPECT_FALSE(model.hasSample());
    EXPECT_TRUE(model.hasRecord());
}

}  // namespace
}  // namespace velmar
