#pragma once

#include <cstdint>
#include <vector>

namespace coravox {

// The arithmetic of one LuxTTS flow-matching pass. Time runs from 0 (noise) to 1 (features).
// Calls that break a precondition throw std::invalid_argument; tokensIndex throws
// LuxTtsError::degenerateDuration when there are fewer frames than tokens.
namespace LuxTtsSolver {

// Prompt frames plus the frames of the text at the prompt's own pace, divided by speed and
// rounded up. Needs promptTokenCount >= 1, textTokenCount >= 0, promptFrames >= 0, a finite
// speed > 0 and a result that fits a signed 64-bit integer.
std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed);

// numSteps + 1 times from 0 to 1, packed towards 0 when tShift < 1. Needs numSteps >= 1 and a
// finite tShift > 0.
std::vector<double> timeSteps(std::int64_t numSteps, double tShift);

// The token each of featuresLength frames is conditioned on; frames left over at the end get
// tokensCount (the pad slot). Needs tokensCount >= 1; fewer frames than tokens (a negative
// featuresLength included) is LuxTtsError::degenerateDuration.
std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength);

// Moves x along v from tCur to tNext through the clean and noise estimates; the last step returns
// the clean estimate. Needs x and v of equal length.
std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast);

}  // namespace LuxTtsSolver

}  // namespace coravox
