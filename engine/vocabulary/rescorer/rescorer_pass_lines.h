#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The diagnostic lines of the rescorer's searches and of its spotter rescue, written at debug
// level while its debugMode is on. The unified log hides their text, so they are made here, where
// they can be checked as text.
namespace coravox::RescorerPassLines {

std::vector<std::string> termCentricHeader(std::size_t words, std::size_t frames, double frameDuration, float cbw,
                                           double marginSeconds, float minSimilarity);
std::vector<std::string> wordCentricHeader(std::size_t words, std::size_t frames, std::size_t vocabularySize,
                                           double frameDuration, float cbw, double marginSeconds, float minSimilarity,
                                           bool useBKTree);

std::string termTooShort(std::string_view term, std::int64_t characters, std::int64_t minTermLength);
// The recognised words already read as another term.
std::string multiWordOtherTerm(std::string_view term, std::string_view phrase);
std::string singleWordOtherTerm(std::string_view term, std::string_view word);
std::string wordCentricOtherTerm(std::string_view term, std::string_view phrase);

struct ListedCandidate {
    std::string term;
    float similarity = 0;
    std::int64_t spanLength = 0;
};
// The lookup's candidates for one word: their number and the first five.
std::string wordCandidates(std::string_view word, const std::vector<ListedCandidate>& candidates);

std::string rescueBelowFloor(std::string_view term, std::string_view phrase, float similarity, float floor,
                             std::size_t spanLength);
std::string rescueAccepted(std::string_view phrase, std::string_view term, float spotterScore, float similarity);
std::string detectionNearestWord(double start, double end, std::string_view word, double distance);
std::string detectionNearestTooFar(double start, double end, std::string_view word, double distance,
                                   double maxDistance);

}  // namespace coravox::RescorerPassLines
