/*
 * Feeds JSON server messages, built by message() or read from fixtures, into a SonioxTranscript
 * and checks what consume() returns against the state it leaves behind. Final tokens are added to
 * text and gathered into an open segment, which moves to timedSegments when a marker, a long pause
 * or a finished message closes it. Non-final tokens only show in the returned string. State
 * carries over between calls on one transcript, so the order of consume() calls within a test
 * matters. The last tests cover messages that throw and must leave that state unchanged.
 */
#include "core/wire/soniox_transcript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "core/wire/wire_fixture.h"

namespace velmar {
namespace {

using Segments = std::vector<TranscriptSegment>;

// One token of a message. Since isFinal defaults to true and the times to absent, {"<end>"} alone
// is enough to build a final marker without times.
struct Tok {
    std::string text;
    bool isFinal = true;
    std::optional<int> startMs = std::nullopt;
    std::optional<int> endMs = std::nullopt;
};

// Fields without a value are left out of the JSON, not written as null, so the tests exercise
// missing keys. An empty token list still writes "tokens":[], which differs from a message with no
// tokens key at all.
std::string message(const std::vector<Tok>& tokens, std::optional<bool> finished = std::nullopt) {
    nlohmann::json list = nlohmann::json::array();
    for (const Tok& t : tokens) {
        nlohmann::json token = {{"text", t.text}, {"is_final", t.isFinal}};
        if (t.startMs) token["start_ms"] = *t.startMs;
        if (t.endMs) token["end_ms"] = *t.endMs;
        list.push_back(token);
    }
    nlohmann::json out = {{"tokens", list}};
    if (finished) out["finished"] = *finished;
    return out.dump();
}

TEST(SonioxTranscript, DictationWithUtteranceEndPauseAndFinish) {
    const auto messages = fixtureMessages("soniox_dictation.jsonl");
    // Fatal on purpose: the loop indexes shown by message number, so a tenth message would read
    // past its nine entries.
    ASSERT_EQ(messages.size(), 9u);
    const std::optional<std::string> shown[] = {
        "Dob",
        "Dobrý den",
        "Dobrý den",
        "Dobrý den.",
        "Dobrý den. Po",
        "Dobrý den. Posílám report",
        "Dobrý den. Posílám report za",
        "Dobrý den. Posílám report za týden.",
        "Dobrý den. Posílám report za týden.",
    };
    SonioxTranscript transcript;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcript.consume(messages[i]), shown[i]);
        // The last two messages show the same text, so only isComplete tells the finished
        // transcript from the one before it.
        EXPECT_EQ(transcript.isComplete, i == messages.size() - 1);
        if (i == 2) {
            // Closed here without its full stop, which arrives with the next message. By i == 6
            // the stop has been added to this closed segment, whose end is still 0.76.
            EXPECT_EQ(transcript.timedSegments, (Segments{{"Dobrý den", 0.12, 0.76}}));
        }
        if (i == 6) {
            // The pause before "za" closed the second segment; the third is still open.
            EXPECT_EQ(transcript.finalizedSegments(),
                      (Segments{{"Dobrý den.", 0.12, 0.76}, {"Posílám report", 1.5, 2.4}, {"za", 3.1, 3.24}}));
        }
    }
    EXPECT_EQ(transcript.text, "Dobrý den. Posílám report za týden.");
    const Segments expected{{"Dobrý den.", 0.12, 0.76}, {"Posílám report", 1.5, 2.4}, {"za týden.", 3.1, 3.62}};
    EXPECT_EQ(transcript.timedSegments, expected);
    // Nothing is left open at the end, so finalizedSegments() has nothing to append and equals
    // timedSegments.
    EXPECT_EQ(transcript.open, std::nullopt);
    EXPECT_EQ(transcript.finalizedSegments(), expected);
    // The full stop came while "za týden" was open, so it moved that segment's end to 3.62 but not
    // this value.
    EXPECT_EQ(transcript.lastFinalEnd, 3.6);  // the full stop does not count
}

TEST(SonioxTranscript, GapRuleClosesAtSixHundredMilliseconds) {
    struct Row {
        int thirdStart;
        bool closes;
    };
    // The pause runs from the end of " dva" at 900 to the next start: 700 ms and exactly 600 ms
    // close the segment, 590 ms does not. The limit is therefore inclusive.
    for (const Row row : {Row{1600, true}, Row{1500, true}, Row{1490, false}}) {
        SCOPED_TRACE(row.thirdStart);
        SonioxTranscript transcript;
        transcript.consume(message({{"Jedna", true, 0, 400}, {" dva", true, 450, 900}}));
        EXPECT_EQ(transcript.open, (TranscriptSegment{"Jedna dva", 0.0, 0.9}));
        EXPECT_TRUE(transcript.timedSegments.empty());
        transcript.consume(message({{" tři", true, row.thirdStart, row.thirdStart + 300}}));
        const double thirdEnd = (row.thirdStart + 300) / 1000.0;
        if (row.closes) {
            EXPECT_EQ(transcript.timedSegments, (Segments{{"Jedna dva", 0.0, 0.9}}));
            // An open segment keeps its text raw, leading space included, so that later tokens can
            // be joined by plain concatenation. Trimming happens on closing, or in the copy
            // finalizedSegments() returns.
            EXPECT_EQ(transcript.open, (TranscriptSegment{" tři", row.thirdStart / 1000.0, thirdEnd}));
        } else {
            EXPECT_TRUE(transcript.timedSegments.empty());
            EXPECT_EQ(transcript.open, (TranscriptSegment{"Jedna dva tři", 0.0, thirdEnd}));
        }
    }
}

TEST(SonioxTranscript, PunctuationJoinsTheSegmentItFollows) {
    // After a closed segment, with none open: added, trimmed, to the closed one.
    SonioxTranscript closed;
    closed.consume(message({{"Ano", true, 0, 300}, {"<end>"}}));
    closed.consume(message({{" ?! ", true, 2000, 2100}}));
    // The late punctuation changes only the text of the closed segment: its end stays 0.3 although
    // the token ran to 2.1. The transcript's text takes the token untrimmed, hence "Ano ?! "
    // below.
    EXPECT_EQ(closed.timedSegments, (Segments{{"Ano?!", 0.0, 0.3}}));
    EXPECT_EQ(closed.open, std::nullopt);
    EXPECT_EQ(closed.lastFinalEnd, 0.3);
    EXPECT_EQ(closed.text, "Ano ?! ");

    // While a segment is open: appended and may extend its end, but it neither splits the
    // segment nor moves lastFinalEnd, so the pause after "Ne" still counts for " tak".
    SonioxTranscript open;
    open.consume(message({{"Ne", true, 0, 300}, {"…", true, 1800, 1900}}));
    EXPECT_EQ(open.open, (TranscriptSegment{"Ne…", 0.0, 1.9}));
    EXPECT_EQ(open.lastFinalEnd, 0.3);
    // The pause is measured from lastFinalEnd, 0.3, so a start at 1.0 gives 700 ms and closes the
    // segment. Measured from the segment's own end, 1.9, the gap would be negative and " tak"
    // would wrongly join "Ne…".
    open.consume(message({{" tak", true, 1000, 1200}}));
    EXPECT_EQ(open.timedSegments, (Segments{{"Ne…", 0.0, 1.9}}));
    EXPECT_EQ(open.open, (TranscriptSegment{" tak", 1.0, 1.2}));
    EXPECT_EQ(open.lastFinalEnd, 1.2);

    // With nothing before it, punctuation starts a segment of its own.
    SonioxTranscript first;
    first.consume(message({{",", true, 100, 120}}));
    EXPECT_EQ(first.open, (TranscriptSegment{",", 0.1, 0.12}));
    // Punctuation sets no lastFinalEnd even when it opens the segment, so there is still no word
    // end to measure a pause from.
    EXPECT_EQ(first.lastFinalEnd, std::nullopt);
}

TEST(SonioxTranscript, DigitsAreWordsNotPunctuation) {
    SonioxTranscript transcript;
    transcript.consume(message({{"Bod", true, 0, 300}, {"<end>"}}));
    transcript.consume(message({{" 3", true, 2000, 2100}}));
    EXPECT_EQ(transcript.timedSegments, (Segments{{"Bod", 0.0, 0.3}}));
    // Had " 3" counted as punctuation, it would have been added to the closed segment as "Bod3",
    // leaving nothing open.
    EXPECT_EQ(transcript.open, (TranscriptSegment{" 3", 2.0, 2.1}));
}

TEST(SonioxTranscript, MissingTimes) {
    SonioxTranscript transcript;
    transcript.consume(message({{"a", true, 1000, 1200}}));
    // No start: taken as 0 and never splits; no end: ends at its start and leaves lastFinalEnd.
    transcript.consume(message({{" b", true, std::nullopt, std::nullopt}, {" c", true, 1300, std::nullopt}}));
    // " b" counts as 0 to 0, yet the segment's start stays 1.0 and its end does not move back. "
    // c" starts 100 ms after 1.2, so it joins and pushes the end to its own start, 1.3.
    EXPECT_EQ(transcript.open, (TranscriptSegment{"a b c", 1.0, 1.3}));
    EXPECT_EQ(transcript.lastFinalEnd, 1.2);
    // An end without a start is still used: it moves both the segment's end and lastFinalEnd. The
    // long jump to 5.0 does not split, because there is no start to measure a pause to.
    transcript.consume(message({{" d", true, std::nullopt, 5000}}));
    EXPECT_EQ(transcript.open, (TranscriptSegment{"a b c d", 1.0, 5.0}));
    EXPECT_EQ(transcript.lastFinalEnd, 5.0);
}

TEST(SonioxTranscript, MarkersAndBlankSegments) {
    SonioxTranscript transcript;
    EXPECT_EQ(transcript.consume(message({{" ", true, 100, 100}})), " ");
    EXPECT_EQ(transcript.finalizedSegments(), (Segments{{"", 0.1, 0.1}}));  // open, shown trimmed even if empty
    // The first marker closes the blank segment. The second finds nothing open and must add
    // nothing.
    transcript.consume(message({{"<end>"}, {"<fin>"}}));
    EXPECT_TRUE(transcript.timedSegments.empty());  // a blank segment is dropped when closed
    EXPECT_EQ(transcript.open, std::nullopt);
    EXPECT_EQ(transcript.text, " ");  // markers never reach the text
    // A marker flagged as non-final is kept out of the displayed string too, not just out of the
    // stored text.
    EXPECT_EQ(transcript.consume(message({{"<fin>"}, {"<end>", false}})), " ");
}

TEST(SonioxTranscript, TentativeTailIsNeverStored) {
    SonioxTranscript transcript;
    // With neither stored text nor a tail to show, the result is nullopt rather than an empty
    // string.
    EXPECT_EQ(transcript.consume(message({})), std::nullopt);
    EXPECT_EQ(transcript.consume(message({{"Dob", false, 0, 100}, {"rý", false, 100, 200}})), "Dobrý");
    // Each message brings its whole tail anew: "Do" replaces "Dobrý" instead of being appended to
    // it.
    EXPECT_EQ(transcript.consume(message({{"Do", false, 0, 100}})), "Do");
    EXPECT_EQ(transcript.text, "");
    EXPECT_EQ(transcript.open, std::nullopt);
    EXPECT_EQ(transcript.consume(message({{"Dobrý", true, 0, 300}})), "Dobrý");
    EXPECT_EQ(transcript.consume(message({{" d", false, 400, 500}})), "Dobrý d");
    // A message without a tokens key is valid and has an empty tail, so the earlier " d"
    // disappears from the display.
    EXPECT_EQ(transcript.consume(R"({"final_audio_proc_ms":300})"), "Dobrý");
}

TEST(SonioxTranscript, FinishedIsRecomputedFromEveryMessage) {
    SonioxTranscript transcript;
    transcript.consume(message({{"Ano", true, 0, 300}}, false));
    EXPECT_FALSE(transcript.isComplete);
    EXPECT_TRUE(transcript.open.has_value());  // false does not close
    // Finishing closes the open segment even though the message has no tokens and no end marker.
    transcript.consume(message({}, true));
    EXPECT_TRUE(transcript.isComplete);
    EXPECT_EQ(transcript.timedSegments, (Segments{{"Ano", 0.0, 0.3}}));
    // A missing finished field counts as false, so isComplete drops back. It describes the latest
    // message only and has to be read before the next one is consumed.
    transcript.consume(message({}));
    EXPECT_FALSE(transcript.isComplete);
}

TEST(SonioxTranscript, ErrorMessages) {
    struct Row {
        std::string message;
        TavrinError expected;
    };
    // Expected for a 402 whose error_type is absent, null or not one of the three exhausted-budget
    // or balance types.
    const std::string credit = "Soniox odmítl přepis kvůli kreditu nebo měsíčnímu limitu. Zkontrolujte Billing a Limits. (402)";
    // The code picks the wording and the kind: 401 and 429 have fixed texts, 402 is refined by
    // error_type, and other 4xx codes quote error_message when there is one, as in "(408: Request
    // timeout.)" against "(408)". Codes 500 and 503 give transport errors, the kind a provider may
    // retry.
    const Row rows[] = {
        {R"({"tokens":[],"error_code":401,"error_message":"Invalid API key."})",
         TavrinError::message("Soniox nepřijal API klíč (401). Zkontrolujte, že je zkopírovaný celý.")},
        {R"({"error_code":429,"error_type":"too_many_requests","error_message":"Too many concurrent requests."})",
         TavrinError::message("Soniox: překročen limit souběžných session (429). Zkuste to za chvíli.")},
        {R"({"error_code":402,"error_type":"project_monthly_budget_exhausted"})",
         TavrinError::message("Projekt Soniox dosáhl měsíčního limitu. Zkontrolujte Project → Limits. (402)")},
        {R"({"error_code":402,"error_type":"organization_monthly_budget_exhausted"})",
         TavrinError::message(
             "Organizace Soniox dosáhla měsíčního limitu. Zkontrolujte Organization → Limits. (402)")},
        {R"({"error_code":402,"error_type":"organization_balance_exhausted","error_message":"x"})",
         TavrinError::message("Na účtu Soniox došel kredit. Zkontrolujte Billing. (402)")},
        {R"({"error_code":402,"error_type":"payment_required"})", TavrinError::message(credit)},
        {R"({"error_code":402})", TavrinError::message(credit)},
        {R"({"error_code":402,"error_type":null})", TavrinError::message(credit)},
        {R"({"error_code":408,"error_message":"Request timeout."})",
         TavrinError::message("Soniox odmítl session (408: Request timeout.). Ověřte model a nastavení účtu.")},
        {R"({"error_code":408})",
         TavrinError::message("Soniox odmítl session (408). Ověřte model a nastavení účtu.")},
        {R"({"error_code":400,"error_message":"Invalid model specified."})",
         TavrinError::message("Soniox odmítl session (400: Invalid model specified.). Ověřte model a nastavení účtu.")},
        {R"({"error_code":499})", TavrinError::message("Soniox odmítl session (499). Ověřte model a nastavení účtu.")},
        {R"({"error_code":500,"error_message":"Internal error."})",
         TavrinError::transport("Soniox je dočasně nedostupný (500).")},
        {R"({"error_code":503})", TavrinError::transport("Soniox je dočasně nedostupný (503).")},
    };
    for (const Row& row : rows) {
        // A fresh transcript for every row keeps the rows independent of each other.
        SonioxTranscript transcript;
        try {
            transcript.consume(row.message);
            ADD_FAILURE() << "no error for " << row.message;
        } catch (const TavrinError& error) {
            // Equality covers kind as well as text, so a correct sentence thrown as the wrong kind
            // fails too. The text is printed by hand because TavrinError has no stream operator.
            EXPECT_EQ(error, row.expected) << row.message << "\n  got: " << error.text();
        }
    }
}

TEST(SonioxTranscript, ErrorLeavesTheTranscriptAsItWas) {
    const auto messages = fixtureMessages("soniox_unavailable.jsonl");
    ASSERT_EQ(messages.size(), 2u);
    SonioxTranscript transcript;
    EXPECT_EQ(transcript.consume(messages[0]), "Ahoj světe");
    // Taken after one good message, so the comparison at the end is against a transcript with
    // content, not an empty one.
    const SonioxTranscript before = transcript;
    try {
        transcript.consume(messages[1]);
        FAIL() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::transport("Soniox je dočasně nedostupný (503)."));
    }
    // Tokens that came with the error are not applied either.
    EXPECT_THROW(transcript.consume(R"({"tokens":[{"text":" x","is_final":true}],"error_code":401,"finished":true})"),
                 TavrinError);
    // One comparison covers both failures: the 503 from the fixture, and the 401 that also carried
    // a final token and finished set to true.
    EXPECT_EQ(transcript, before);
}

TEST(SonioxTranscript, UndecodableMessagesThrowTheDecoderError) {
    // Covers text that is not JSON, a root that is not an object, missing required token fields
    // and wrong types. The 401.5 row matters because the JSON library would by itself convert a
    // fraction to an int without complaint, so the decoder has to reject it explicitly.
    for (const char* text : {
             "", "tokens", "[]", R"({"tokens":{}})", R"({"tokens":[{"is_final":true}]})",
             R"({"tokens":[{"text":"a"}]})", R"({"tokens":[{"text":"a","is_final":1}]})",
             R"({"tokens":[{"text":"a","is_final":true,"start_ms":"0"}]})", R"({"finished":"true"})",
             R"({"error_code":"401"})", R"({"error_code":401.5})", R"({"error_code":401,"error_message":7})",
         }) {
        SonioxTranscript transcript;
        // These stay the JSON library's exceptions and are not turned into a TavrinError, so a
        // caller can tell an unreadable message from an error the service reported.
        EXPECT_THROW(transcript.consume(text), nlohmann::json::exception) << text;
        EXPECT_EQ(transcript, SonioxTranscript{}) << text;
    }
}

}  // namespace
}  // namespace velmar
