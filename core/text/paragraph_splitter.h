#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"

namespace velmar {

// One sentence of a dictation with the pause before it.
struct ParagraphSentence {
    std::string text;
    std::optional<double> gapBefore;  // seconds; none when no timing is known

    bool operator==(const ParagraphSentence&) const = default;
};

enum class ParagraphMode { off, conservative, full };

std::string_view rawValue(ParagraphMode mode);

template <>
std::optional<ParagraphMode> fromRaw<ParagraphMode>(std::string_view raw);

// The mode a dictation style asks for: none for the direct and bullet
// styles, full for e-mail and formatting, conservative for every other.
ParagraphMode paragraphModeFor(std::string_view styleID);

// Coded as the raw value; decoding another text throws.
void to_json(nlohmann::json& j, ParagraphMode mode);
void from_json(const nlohmann::json& j, ParagraphMode& mode);

// Breaks a run of sentences into paragraphs at long pauses and at Czech
// phrases that open a new topic, within limits set by the mode. Also owns the
// sentence splitter that the sentence assembly and the e-mail layout share.
namespace ParagraphSplitter {

inline constexpr double breakPause = 1.8;

// Phrases that open a new topic.
inline constexpr std::array<std::string_view, 19> markers{
    "takže",    "tak",        "no",        "teda",      "jinak",      "jinak řečeno", "mimochodem",
    "mimo to",  "co se týče", "další věc", "ještě",     "a ještě",    "k tomu",       "každopádně",
    "na závěr", "zároveň",    "přitom",    "krom toho", "kromě toho",
};

// Phrases that close a message.
inline constexpr std::array<std::string_view, 4> signOffs{"s pozdravem", "s přátelským pozdravem", "hezký den",
                                                          "děkuji"};

std::vector<std::vector<ParagraphSentence>> groups(const std::vector<ParagraphSentence>& sentences, ParagraphMode mode);

// Sentences joined by " ", paragraphs by a blank line.
std::string split(const std::vector<ParagraphSentence>& sentences, ParagraphMode mode);

// Paragraphs for a text that a later stage may have changed: its sentences
// take the pauses of the timed ones when both line up, else the text stays.
std::string apply(std::string_view text, const std::vector<ParagraphSentence>& sentences, ParagraphMode mode);

// Cuts after ".", "!", "?" or "…" when white space or quotes and then a
// capital follow.
std::vector<std::string> splitSentences(std::string_view text);

// Whether the sentence opens with one of the phrases as whole words, after
// leading quotes and brackets.
bool startsWithMarker(std::string_view sentence, std::span<const std::string_view> phrases);

}  // namespace ParagraphSplitter
}  // namespace velmar
