#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The diagnostic lines of the rescorer's single-candidate steps, written at debug level while its
// debugMode is on. The unified log hides their text, so they are made here, where they can be
// checked as text.
namespace coravox::RescorerStepDiagnostics {

std::string noTokenizer(std::string_view phrase);
std::string emptyPhraseTokens(std::string_view phrase);

// What one CTC comparison weighed.
struct ComparisonFigures {
    std::string_view originalPhrase;
    std::string_view vocabTerm;
    float similarity = 0;
    std::int64_t spanLength = 0;
    double spanStartTime = 0;
    double spanEndTime = 0;
    float originalScore = 0;
    float bestVocabScore = 0;
    bool boundarySpelling = true;  // the term's own tokens won over its bare spelling
    bool adaptive = false;         // the configuration's adaptive weights are on
    float cbw = 0;
    float effectiveBoost = 0;
    std::int64_t chosenTokenCount = 0;
    float boostedVocabScore = 0;
    bool shouldReplace = false;
};

// The five lines of a comparison: the candidate, its span, both scores and the verdict.
std::vector<std::string> comparison(const ComparisonFigures& figures);

std::string stopword(std::string_view phrase, std::string_view vocabTerm);
std::string spanStopword(const std::vector<std::string>& spanWords, float threshold);
std::string shortWord(std::string_view phrase, float ratio, float threshold);

// The close of a rescore: its text, the number of replacements and a rule.
std::vector<std::string> finalLines(std::string_view text, std::size_t replacementCount);

}  // namespace coravox::RescorerStepDiagnostics
