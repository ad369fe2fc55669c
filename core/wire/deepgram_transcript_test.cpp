/*
 * Feeds the accumulator fixture sessions and hand-built messages, then compares the returned text,
 * the stored pieces and the timed segments. Within a test the messages go to one transcript in
 * order, so an expectation often depends on the pieces sent before it. The closing test checks the
 * message decoder alone, whose handling of absent, null and wrongly typed members decides which
 * branch consume() can reach.
 */
#include "core/wire/deepgram_transcript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/wire/deepgram_message.h"
#include "core/wire/tavrin_error.h"
#include "core/wire/wire_fixture.h"

namespace velmar {
namespace {

using Shown = std::optional<std::string>;

// Builds one Results message. An absent start or duration leaves the member out instead of writing
// null, which is how tests reach the paths for a missing value. The transcript is inserted
// unescaped, so it must not contain quotes or backslashes.
std::string result(std::string_view transcript, bool isFinal, std::optional<double> start,
                   std::optional<double> duration = std::nullopt) {
    std::string out = R"({"type":"Results","is_final":)" + std::string(isFinal ? "true" : "false");
    // std::to_string writes six decimals, so 1.25 becomes 1.250000 and parses back to the same
    // double that the tests later use as a map key.
    if (start) out += ",\"start\":" + std::to_string(*start);
    if (duration) out += ",\"duration\":" + std::to_string(*duration);
    return out + R"(,"channel":{"alternatives":[{"transcript":")" + std::string(transcript) + "\"}]}}";
}

TEST(DeepgramTranscript, DictationFromInterimResultsToMetadata) {
    const auto messages = fixtureMessages("deepgram_dictation.jsonl");
    // This has to stop the test on a mismatch, because the loop indexes expected by message number
    // and a longer fixture would read past its end.
    ASSERT_EQ(messages.size(), 10u);
    const Shown expected[] = {
        std::nullopt,                   // SpeechStarted: its channel is a list of indices
        "dobrý",                        // interim, nothing final yet
        "dobrý den",
        "Dobrý den,",                   // final
        "Dobrý den, posílám",           // final text and interim
        "Dobrý den,",                   // empty interim: final text alone
        "Dobrý den, posílám report.",
        std::nullopt,                   // UtteranceEnd, channel as a list as well
        "Dobrý den, posílám report.",   // empty final piece from the finalize
        std::nullopt,                   // Metadata
    };
    DeepgramTranscript transcript;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcript.consume(messages[i]), expected[i]);
        EXPECT_EQ(transcript.isComplete, i == messages.size() - 1);
    }
    EXPECT_EQ(transcript.text(), "Dobrý den, posílám report.");
    // Each end is start plus duration. The last end, 2.75, is also the start of the empty final
    // piece, which is stored but gets no segment.
    EXPECT_EQ(transcript.timedSegments(), (std::vector<TranscriptSegment>{{"Dobrý den,", 0.0, 1.5},
                                                                          {"posílám report.", 1.5, 2.75}}));
    EXPECT_EQ(transcript.segments.size(), 3u);  // the empty piece is kept, only left out of the text
    // at() throws for a missing key, so this also proves that the empty piece was stored under
    // 2.75.
    EXPECT_EQ(transcript.durations.at(2.75), 0.42);
}

TEST(DeepgramTranscript, ServerErrorEndsTheStreamWithItsMessage) {
    const auto messages = fixtureMessages("deepgram_error.jsonl");
    ASSERT_EQ(messages.size(), 2u);
    DeepgramTranscript transcript;
    EXPECT_EQ(transcript.consume(messages[0]), "Ahoj.");
    try {
        transcript.consume(messages[1]);
        FAIL() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::message("Deepgram odmítl stream. Ověřte klíč, model a limit účtu."));
    }
    // The throw leaves the maps alone, so text finished before the error can still be read.
    EXPECT_EQ(transcript.text(), "Ahoj.");
}

// The pieces arrive with starts 4.0, 0.0 and 2.0, yet each returned text is in time order because
// it is rebuilt from the map every time.
TEST(DeepgramTranscript, FinalPiecesAreKeyedAndOrderedByStart) {
    DeepgramTranscript transcript;
    EXPECT_EQ(transcript.consume(result("třetí", true, 4.0, 1.0)), "třetí");
    EXPECT_EQ(transcript.consume(result("první", true, 0.0, 1.5)), "první třetí");
    EXPECT_EQ(transcript.consume(result("druhý", true, 2.0)), "první druhý třetí");
    // Both maps are overwritten at 2.0: the duration 0 stored by the message before becomes 0.5,
    // which gives the end 2.5 expected below.
    EXPECT_EQ(transcript.consume(result("Druhý!", true, 2.0, 0.5)), "první Druhý! třetí");  // replaces
    EXPECT_EQ(transcript.consume(result("", true, 6.0, 1.0)), "první Druhý! třetí");
    // Interim text goes after all final pieces without a look at its start, and it is missing from
    // the segments below because it is never stored.
    EXPECT_EQ(transcript.consume(result("čtvrtý", false, 7.0)), "první Druhý! třetí čtvrtý");
    EXPECT_EQ(transcript.timedSegments(), (std::vector<TranscriptSegment>{
                                              {"první", 0.0, 1.5}, {"Druhý!", 2.0, 2.5}, {"třetí", 4.0, 5.0}}));
}

TEST(DeepgramTranscript, PieceWithoutDurationEndsWhereItStarts) {
    DeepgramTranscript transcript;
    transcript.consume(result("ahoj", true, 1.25));
    EXPECT_EQ(transcript.timedSegments(), (std::vector<TranscriptSegment>{{"ahoj", 1.25, 1.25}}));
    // The missing duration is stored as 0 rather than skipped, so the end is 1.25 + 0 = 1.25.
    EXPECT_EQ(transcript.durations.at(1.25), 0.0);
}

TEST(DeepgramTranscript, EmptyResultsShowNothingOrAnEmptyText) {
    DeepgramTranscript transcript;
    // An optional holding an empty string is not the same as nullopt: an empty interim still
    // returns a text to show, while an empty final piece with nothing else stored returns none.
    EXPECT_EQ(transcript.consume(result("", false, 0.0)), "");  // interim: shown as empty
    EXPECT_EQ(transcript.consume(result("", true, 0.0)), std::nullopt);
    EXPECT_EQ(transcript.consume(R"({"type":"Results","is_final":true,"channel":{"alternatives":[]}})"),
              std::nullopt);
    // A missing channel, a list and null all reach consume() as no channel. It returns before the
    // check for a start, so these final messages do not throw although they have none.
    EXPECT_EQ(transcript.consume(R"({"type":"Results","is_final":true})"), std::nullopt);
    EXPECT_EQ(transcript.consume(R"({"type":"Results","is_final":true,"channel":[0]})"), std::nullopt);
    EXPECT_EQ(transcript.consume(R"({"type":"Results","is_final":true,"channel":null})"), std::nullopt);
    // The one entry is the empty final piece at 0.0; the messages without alternatives stored
    // nothing.
    EXPECT_EQ(transcript.segments.size(), 1u);
    EXPECT_FALSE(transcript.isComplete);
}

TEST(DeepgramTranscript, FinalPieceWithoutStartIsRefused) {
    DeepgramTranscript transcript;
    try {
        transcript.consume(result("ahoj", true, std::nullopt));
        FAIL() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::message("STT vrátilo neplatný segment."));
    }
    // The start is checked before either map is written, so a refused piece leaves no trace.
    EXPECT_TRUE(transcript.segments.empty());
    // Only a final piece needs its start; without is_final the result is interim.
    EXPECT_EQ(transcript.consume(R"({"type":"Results","channel":{"alternatives":[{"transcript":"x"}]}})"), "x");
}

TEST(DeepgramTranscript, OtherMessagesChangeNothing) {
    // The malformed alternatives under UtteranceEnd pass because only Results has its channel
    // decoded, and lowercase "results" is ignored because types are compared exactly.
    const char* messages[] = {
        R"({"type":"SpeechStarted","channel":[0],"timestamp":0.4})",
        R"({"type":"UtteranceEnd","channel":[0,1],"last_word_end":2.0})",
        R"({"type":"UtteranceEnd","channel":{"alternatives":"not read"}})",
        R"({"type":"Warning","description":"x"})",
        R"({"type":"results","is_final":true,"channel":{"alternatives":[{"transcript":"x"}]}})",
    };
    DeepgramTranscript transcript;
    transcript.consume(result("ahoj", true, 0.0, 1.0));
    const DeepgramTranscript before = transcript;
    for (const char* message : messages) {
        EXPECT_EQ(transcript.consume(message), std::nullopt) << message;
        // The defaulted equality covers both maps and the completion flag, so a change to any of
        // them fails here.
        EXPECT_EQ(transcript, before) << message;
    }
}

TEST(DeepgramTranscript, UndecodableMessagesThrowTheDecoderError) {
    // A wrongly typed member is refused even where consume() would not use it: the string duration
    // makes Metadata throw during decoding, before isComplete could be set.
    const char* messages[] = {
        "not json",
        R"(["Results"])",
        R"({"is_final":true})",
        R"({"type":7})",
        R"({"type":"Metadata","duration":"3.2"})",
        R"({"type":"Results","is_final":"yes"})",
        R"({"type":"Results","channel":{}})",
        R"({"type":"Results","channel":{"alternatives":{}}})",
        R"({"type":"Results","channel":{"alternatives":[{"confidence":0.9}]}})",
        R"({"type":"Results","channel":{"alternatives":[{"transcript":null}]}})",
    };
    for (const char* message : messages) {
        DeepgramTranscript transcript;
        EXPECT_THROW(transcript.consume(message), nlohmann::json::exception) << message;
        EXPECT_FALSE(transcript.isComplete);
    }
}

TEST(DeepgramMessage, DecodesTheMembersItReads) {
    const DeepgramMessage message = DeepgramMessage::decode(
        R"({"type":"Results","is_final":false,"start":1.5,"duration":0.25,"speech_final":false,)"
        R"("channel":{"alternatives":[{"transcript":"a","confidence":1},{"transcript":"b"}]},"start_x":null})");
    EXPECT_EQ(message, (DeepgramMessage{"Results", false, 1.5, 0.25,
                                        DeepgramMessage::Channel{{{"a"}, {"b"}}}}));
    // A null is_final decodes like a missing one, and the integer 2 is accepted as the start 2.0.
    EXPECT_EQ(DeepgramMessage::decode(R"({"type":"Results","is_final":null,"start":2})"),
              (DeepgramMessage{"Results", std::nullopt, 2.0, std::nullopt, std::nullopt}));
    // Only results carry transcripts; another type keeps no channel.
    EXPECT_EQ(DeepgramMessage::decode(R"({"type":"Other","channel":{"alternatives":[{"transcript":"a"}]}})").channel,
              std::nullopt);
}

}  // namespace
}  // namespace velmar
