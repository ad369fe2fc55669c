/*
 * Checks the turn's state machine with fixture sessions and with events built by committed() and
 * completed(). Refusals go through expectMessage(), which takes the transcript by reference so
 * that a test can go on using the same object and show that a refused event left its state
 * unchanged.
 */
#include "core/wire/openai_transcript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "core/wire/wire_fixture.h"

namespace velmar {
namespace {

using Shown = std::optional<std::string>;

// These three texts repeat the ones thrown by consume(). They differ, so comparing them tells
// which check refused an event.
const std::string otherTurn = "OpenAI vrátilo přepis jiného audio turnu.";
const std::string anotherTurn = "Neočekávaný další OpenAI audio turn.";
const std::string refused = "OpenAI odmítlo přepis. Ověřte model, credential a limity účtu.";

// Without an item the item_id member is left out altogether, not written as null.
std::string committed(std::optional<std::string> item) {
    return R"({"type":"input_audio_buffer.committed","previous_item_id":null)" +
           (item ? R"(,"item_id":")" + *item + "\"" : std::string()) + "}";
}

// Either member can be left out, to reach each part of the condition that guards completion. The
// values are inserted unescaped.
std::string completed(std::optional<std::string> item, std::optional<std::string> transcript) {
    std::string out = R"({"type":"conversation.item.input_audio_transcription.completed","content_index":0)";
    if (item) out += R"(,"item_id":")" + *item + "\"";
    if (transcript) out += R"(,"transcript":")" + *transcript + "\"";
    return out + "}";
}

// Only a TavrinError is caught; a decoding exception would escape and fail the calling test.
// ADD_FAILURE does not return, so the caller's remaining checks still run.
void expectMessage(OpenAITranscript& transcript, const std::string& event, const std::string& text) {
    try {
        transcript.consume(event);
        ADD_FAILURE() << "no error for " << event;
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::message(text)) << event;
    }
}

TEST(OpenAITranscript, OneTurnFromConfigurationToTranscript) {
    const auto events = fixtureMessages("openai_turn.jsonl");
    // The loop indexes steps by event number, so a different count has to stop the test here.
    ASSERT_EQ(events.size(), 9u);
    struct Step {
        Shown shown;
        bool ready;
        bool complete;
    };
    const Step steps[] = {
        {std::nullopt, false, false},  // session.created
        {std::nullopt, true, false},   // session.updated
        {std::nullopt, true, false},   // committed: binds the item
        {std::nullopt, true, false},   // conversation.item.added
        {"Dobrý", true, false},
        {"Dobrý den,", true, false},
        {"Dobrý den, posílám report", true, false},
        {"Dobrý den, posílám report.", true, true},  // the final transcript replaces the deltas
        {std::nullopt, true, true},    // conversation.item.done
    };
    OpenAITranscript transcript;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcript.consume(events[i]), steps[i].shown);
        EXPECT_EQ(transcript.isReady, steps[i].ready);
        EXPECT_EQ(transcript.isComplete, steps[i].complete);
    }
    EXPECT_EQ(transcript.text, "Dobrý den, posílám report.");
    // Completion leaves interim as it was, without the final full stop, which shows that text
    // comes from the completed event and not from the deltas.
    EXPECT_EQ(transcript.interim, "Dobrý den, posílám report");
    EXPECT_EQ(transcript.itemID, "item_BxQ3qAq1Jm8Yd5Xc3Wv7K");
}

TEST(OpenAITranscript, RefusalsFromTheService) {
    for (const char* name : {"openai_error.jsonl", "openai_transcription_failed.jsonl"}) {
        SCOPED_TRACE(name);
        auto events = fixtureMessages(name);
        // At least one event must be accepted before the refusal. The last one is split off
        // because it alone is expected to throw.
        ASSERT_GE(events.size(), 2u);
        const std::string last = events.back();
        events.pop_back();
        OpenAITranscript transcript;
        for (const std::string& event : events) EXPECT_EQ(transcript.consume(event), std::nullopt);
        expectMessage(transcript, last, refused);
        EXPECT_FALSE(transcript.isComplete);
    }
}

TEST(OpenAITranscript, CommitConfirmationsBindOneItem) {
    OpenAITranscript transcript;
    EXPECT_EQ(transcript.consume(committed(std::nullopt)), std::nullopt);
    EXPECT_EQ(transcript.itemID, std::nullopt);  // nothing to bind yet
    transcript.consume(committed("item_1"));
    EXPECT_EQ(transcript.itemID, "item_1");
    EXPECT_EQ(transcript.consume(committed("item_1")), std::nullopt);  // the same again is fine
    expectMessage(transcript, committed("item_2"), anotherTurn);
    // An absent item differs from the bound "item_1", so this is refused, although the same event
    // was accepted at the start of the test.
    expectMessage(transcript, committed(std::nullopt), anotherTurn);
    EXPECT_EQ(transcript.itemID, "item_1");
}

TEST(OpenAITranscript, CompletedEventMustBelongToTheTurn) {
    {
        OpenAITranscript transcript;
        transcript.consume(committed("item_1"));
        expectMessage(transcript, completed("item_2", "jiný"), otherTurn);
        expectMessage(transcript, completed(std::nullopt, "bez položky"), otherTurn);
        // A missing transcript shares its condition, and so its message, with a foreign item.
        expectMessage(transcript, completed("item_1", std::nullopt), otherTurn);
        EXPECT_FALSE(transcript.isComplete);
        // The three refusals before this changed nothing, so the turn can still complete.
        EXPECT_EQ(transcript.consume(completed("item_1", "hotovo")), "hotovo");
        EXPECT_TRUE(transcript.isComplete);
    }
    {
        // Without a confirmed commit the completed event names the item itself.
        OpenAITranscript transcript;
        // An empty transcript is still a present one: it completes the turn and is returned as an
        // empty string, not as nullopt.
        EXPECT_EQ(transcript.consume(completed("item_9", "")), "");
        EXPECT_TRUE(transcript.isComplete);
        EXPECT_EQ(transcript.itemID, "item_9");
        // The completed event has bound "item_9", so a late commit for another item is refused.
        expectMessage(transcript, committed("item_8"), anotherTurn);
    }
}

TEST(OpenAITranscript, DeltasAccumulateWhateverTheirItem) {
    OpenAITranscript transcript;
    transcript.consume(committed("item_1"));
    // The closing brace is left off so that each use can add members. Adding only the brace gives
    // an event without a delta, which returns the text so far unchanged.
    const std::string delta = R"({"type":"conversation.item.input_audio_transcription.delta")";
    EXPECT_EQ(transcript.consume(delta + R"(,"item_id":"item_1","delta":"Ahoj"})"), "Ahoj");
    EXPECT_EQ(transcript.consume(delta + R"(,"item_id":"item_7","delta":" světe"})"), "Ahoj světe");
    EXPECT_EQ(transcript.consume(delta + "}"), "Ahoj světe");
    // Deltas go to interim only; text stays empty until the completed event.
    EXPECT_EQ(transcript.text, "");
}

TEST(OpenAITranscript, OtherEventsChangeNothing) {
    OpenAITranscript transcript;
    transcript.consume(committed("item_1"));
    const OpenAITranscript before = transcript;
    // "Session.Updated" is ignored because types are compared with case, and the id and transcript
    // nested under "item" are not read, since decoding looks at top-level members only.
    for (const char* event : {
             R"({"type":"input_audio_buffer.speech_started","audio_start_ms":120,"item_id":"item_5"})",
             R"({"type":"rate_limits.updated","rate_limits":[]})",
             R"({"type":"Session.Updated"})",
             R"({"type":"conversation.item.added","item":{"id":"item_2","transcript":"x"}})",
         }) {
        EXPECT_EQ(transcript.consume(event), std::nullopt) << event;
        EXPECT_EQ(transcript, before) << event;
    }
}

TEST(OpenAITranscript, UndecodableEventsThrowTheDecoderError) {
    // The first two fail in the parser and the next three on the required type. The last has a
    // valid type, but its boolean transcript throws before isReady could be set.
    for (const char* event : {
             "", "{", R"("session.updated")", R"({"event_id":"e1"})", R"({"type":null})",
             R"({"type":"conversation.item.input_audio_transcription.delta","delta":5})",
             R"({"type":"input_audio_buffer.committed","item_id":{"id":"x"}})",
             R"({"type":"session.updated","transcript":true})",
         }) {
        OpenAITranscript transcript;
        EXPECT_THROW(transcript.consume(event), nlohmann::json::exception) << event;
        EXPECT_FALSE(transcript.isReady) << event;
    }
}

}  // namespace
}  // namespace velmar
