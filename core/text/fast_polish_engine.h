#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"
#include "core/text/dictionary_entry.h"
#include "core/text/normalization_options.h"
#include "core/text/snippet.h"
#include "core/text/snippet_expander.h"
#include "platform/json/uuid.h"

namespace velmar {

struct FastPolishResult {
    std::string text;
    int dictionaryCorrections = 0;
    // The text still holds a self-correction cue (‹teda ne›, ‹oprava›, …).
    bool unresolvedSelfCorrection = false;
    int snippetCount = 0;
    std::vector<platform::Uuid> snippetIDs;

    bool operator==(const FastPolishResult&) const = default;
};

// The user's polish mode: with fast the language model runs only where the
// policy asks for it, with smart for every dictation whose style has
// instructions.
enum class PolishMode { fast, smart };

std::string_view rawValue(PolishMode mode);
std::string_view id(PolishMode mode);
// The raw value in capitals: "FAST", "SMART".
std::string_view title(PolishMode mode);

template <>
std::optional<PolishMode> fromRaw<PolishMode>(std::string_view raw);

template <>
std::span<const PolishMode> allCases<PolishMode>();

// Coded as the raw value; any other text throws.
void to_json(nlohmann::json& j, PolishMode mode);
void from_json(const nlohmann::json& j, PolishMode& mode);

// The deterministic clean-up of a transcript.
class DeterministicPolishing {
public:
    virtual ~DeterministicPolishing() = default;
    virtual FastPolishResult polish(std::string_view text, std::span<const DictionaryEntry> entries) const = 0;
};

// Dictionary corrections, Czech-spelled English, fillers, a leading
// hesitation, weekday self-corrections, snippets and the Czech normaliser, in
// that order, in one synchronous pass. A value: built where it is needed from
// the current settings, it keeps nothing between calls.
struct FastPolishEngine final : DeterministicPolishing {
    // `timeZone` is the IANA zone that the snippets' date and time
    // placeholders read `now` in.
    FastPolishEngine(NormalizationOptions options, std::vector<Snippet> snippets, bool fuzzyDictionary, bool czenglish,
                     std::vector<std::string> fillers, std::chrono::system_clock::time_point now,
                     SnippetExpander::Clipboard clipboard, std::string timeZone);

    NormalizationOptions options;
    std::vector<Snippet> snippets;
    bool fuzzyDictionary;
    bool czenglish;
    std::vector<std::string> fillers;
    std::chrono::system_clock::time_point now;
    SnippetExpander::Clipboard clipboard;  // may be called from any thread
    std::string timeZone;

    // ‹ve středu, teda ne, ve čtvrtek› → group 1 ‹ve čtvrtek›.
    static constexpr std::string_view weekdayCorrectionPattern =
        "(?i)\\b(?:v|ve)\\s+(?:pondělí|úterý|středu|čtvrtek|pátek|sobotu|neděli)\\s*,?\\s*(?:teda ne|ne[ ,]+počkej|"
        "vlastně(?: ne)?|oprava|pardon|respektive|ne[ ,]+myslel jsem|nebo spíš|teda)\\s*,?\\s*((?:v|ve)\\s+(?:"
        "pondělí|úterý|středu|čtvrtek|pátek|sobotu|neděli))";
    static constexpr std::string_view selfCorrectionCuePattern =
        "(?i)\\b(?:teda ne|ne[ ,]+počkej|vlastně(?: ne)?|oprava|pardon|respektive|ne[ ,]+myslel jsem|nebo spíš|"
        "teda)\\b";

    // Never fails.
    FastPolishResult polish(std::string_view text, std::span<const DictionaryEntry> entries) const override;
};

}  // namespace velmar
