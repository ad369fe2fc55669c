/*
 * Turns Soniox token messages into a running transcript. consume() decodes a message, throws if it
 * reports an error, and otherwise adds final tokens to the text and to timed segments, while
 * tentative ones form a tail that lives for that message alone. A segment is built in `open` and
 * moves to `timedSegments` at an end marker, a long pause or the end of the stream. Messages must
 * be applied in order, since segment splitting depends on the state left by earlier ones.
 */
#include "core/wire/soniox_transcript.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

// The service sends these as ordinary tokens. consume() tests for them before looking at
// `isFinal`, so they reach neither the text nor the tail.
constexpr std::string_view endMarker = "<end>";
constexpr std::string_view finMarker = "<fin>";

struct Token {
    std::string text;
    bool isFinal = false;
    std::optional<double> startMs;
    std::optional<double> endMs;
};

void from_json(const nlohmann::json& j, Token& token) {
    token.text = platform::requiredValue<std::string>(j, "text");
    token.isFinal = platform::requiredValue<bool>(j, "is_final");
    token.startMs = platform::strictOptionalValue<double>(j, "start_ms");
    token.endMs = platform::strictOptionalValue<double>(j, "end_ms");
}

struct ServerMessage {
    std::vector<Token> tokens;
    std::optional<bool> finished;
    std::optional<int> errorCode;
    std::optional<std::string> errorType;
    std::optional<std::string> errorMessage;
};

ServerMessage decode(std::string_view bytes) {
    const nlohmann::json j = nlohmann::json::parse(bytes);
    // The values are matched to the fields of ServerMessage by position, so the two orders must
    // agree.
    return {
        platform::strictValueOr<std::vector<Token>>(j, "tokens", {}),
        platform::strictOptionalValue<bool>(j, "finished"),
        platform::strictOptionalValue<int>(j, "error_code"),
        platform::strictOptionalValue<std::string>(j, "error_type"),
        platform::strictOptionalValue<std::string>(j, "error_message"),
    };
}

TavrinError errorOf(const ServerMessage& message) {
    // Needs `errorCode` to hold a value; consume() checks that before calling.
    const int code = *message.errorCode;
    switch (code) {
        case 401:
            return SonioxTranscript::keyRefused();
        case 429:
            return TavrinError::message("Soniox: překročen limit souběžných session (429). Zkuste to za chvíli.");
        case 402: {
            // An absent or unknown type falls through to the general wording about credit and
            // limits.
            const std::string type = message.errorType.value_or("");
            std::string text;
            if (type == "project_monthly_budget_exhausted") {
                text = "Projekt Soniox dosáhl měsíčního limitu. Zkontrolujte Project → Limits.";
            } else if (type == "organization_monthly_budget_exhausted") {
                text = "Organizace Soniox dosáhla měsíčního limitu. Zkontrolujte Organization → Limits.";
            } else if (type == "organization_balance_exhausted") {
                text = "Na účtu Soniox došel kredit. Zkontrolujte Billing.";
            } else {
                text = "Soniox odmítl přepis kvůli kreditu nebo měsíčnímu limitu. Zkontrolujte Billing a Limits.";
            }
            return TavrinError::message(text + " (402)");
        }
        default:
            break;
    }
    // Codes from 500 up become transport errors and other codes message errors: 503 is reported as
    // a temporary outage, 400 as a refusal with the service's own text.
    if (code >= 500) return TavrinError::transport("Soniox je dočasně nedostupný (" + std::to_string(code) + ").");
    std::string text = "Soniox odmítl session (" + std::to_string(code);
    if (message.errorMessage) text += ": " + *message.errorMessage;
    return TavrinError::message(text + "). Ověřte model a nastavení účtu.");
}

// Not empty, and no character is a letter or a number.
bool isPunctuationOnly(std::string_view text) {
    // none_of is true for an empty range, so without this line an empty token would count as
    // punctuation.
    if (text.empty()) return false;
    return std::ranges::none_of(platform::text::graphemes(text), [](const std::string& character) {
        return platform::text::isLetter(character) || platform::text::isNumber(character);
    });
}

}  // namespace

TavrinError SonioxTranscript::keyRefused() {
    return TavrinError::message("Soniox nepřijal API klíč (401). Zkontrolujte, že je zkopírovaný celý.");
}

TavrinError SonioxTranscript::tokenRefused() {
    return TavrinError::message("Soniox nepřijal přístupový token (401). Zkuste to za chvíli.");
}

std::optional<std::string> SonioxTranscript::consume(std::string_view bytes) {
    const ServerMessage message = decode(bytes);
    // Thrown before any member is touched, which keeps the transcript unchanged on an error
    // message.
    if (message.errorCode) throw errorOf(message);

    std::string tail;
    for (const Token& token : message.tokens) {
        if (token.text == endMarker) {
            closeOpenSegment();
            continue;
        }
        if (token.text == finMarker) continue;
        if (!token.isFinal) {
            tail += token.text;
            continue;
        }
        text += token.text;
        const double startMs = token.startMs.value_or(0);
        // A token without an end time is taken to end where it starts, and one without a start
        // time to start at 0.
        const double endMs = token.endMs.value_or(startMs);
        const bool punctuation = isPunctuationOnly(token.text);
        // After "Ahoj" and an end marker, a final "." makes the closed segment "Ahoj." and leaves
        // its times alone. Without this case the "." would open a segment of its own.
        if (punctuation && !open && !timedSegments.empty()) {
            // Trailing punctuation after an utterance end belongs to that utterance.
            timedSegments.back().text += platform::text::trimmingWhitespace(token.text);
            continue;
        }
        const double startS = startMs / 1000;
        const double endS = endMs / 1000;
        // With the last word ending at 1.2 s, a word starting at 1900 ms leaves 0.7 s and starts a
        // new segment; one at 1700 ms leaves 0.5 s and joins the open one. The close has to come
        // before the append below, or the new word would land in the old segment.
        if (lastFinalEnd && token.startMs && !punctuation && startS - *lastFinalEnd >= segmentGap) {
            closeOpenSegment();
        }
        if (open) {
            open->text += token.text;
            // A token without times yields an end of 0; max() keeps the segment's end from moving
            // backwards.
            open->end = std::max(open->end, endS);
        } else {
            open = TranscriptSegment{token.text, startS, endS};
        }
        // Punctuation does not move the mark, so pauses run from word to word. After a word ending
        // at 1.0 s and a comma at 1.5 s, a word at 1.7 s still counts as a 0.7 s pause.
        if (token.endMs && !punctuation) lastFinalEnd = endS;
    }

    // Set anew by each message that gets this far, so one without "finished" makes it false again.
    isComplete = message.finished.value_or(false);
    if (isComplete) closeOpenSegment();

    std::string shown = text + tail;
    if (shown.empty()) return std::nullopt;
    return shown;
}

void SonioxTranscript::closeOpenSegment() {
    if (!open) return;
    // A segment of whitespace alone is dropped, not stored.
    std::string trimmed = platform::text::trimmingWhitespace(open->text);
    if (!trimmed.empty()) timedSegments.push_back({std::move(trimmed), open->start, open->end});
    open.reset();
}

std::vector<TranscriptSegment> SonioxTranscript::finalizedSegments() const {
    // Works on a copy and leaves `open` in place, so consume() can go on extending it afterwards.
    std::vector<TranscriptSegment> out = timedSegments;
    if (open) out.push_back({platform::text::trimmingWhitespace(open->text), open->start, open->end});
    return out;
}

}  // namespace velmar
