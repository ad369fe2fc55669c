/*
 * Holds the arithmetic around the LuxTTS model as free functions that share no state and leave
 * their inputs unchanged. One function sets the number of frames, and another spreads tokens over
 * such a number. The time grid supplies neighbouring pairs of times, and the update moves the
 * state from the first to the second of a pair. Arguments are checked before any arithmetic that
 * depends on them.
 */
#include "engine/tts-luxtts/luxtts_solver.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/tts-luxtts/luxtts_constants.h"

namespace coravox::LuxTtsSolver {

// With 100 prompt frames, 30 prompt tokens, 10 text tokens and speed 1, the pace is 3.33 frames
// per token, the text needs 33.3, rounded up to 34, and the total is 134.
std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed) {
    if (promptTokenCount < 1) {
        throw std::invalid_argument("LuxTTS featuresLength needs at least one prompt token, got " +
                                    std::to_string(promptTokenCount));
    }
    if (promptFrames < 0 || textTokenCount < 0) {
        throw std::invalid_argument("LuxTTS featuresLength needs non-negative counts, got " +
                                    std::to_string(promptFrames) + " prompt frames and " +
                                    std::to_string(textTokenCount) + " text tokens");
    }
    // Written as a negation because comparisons with NaN are false, so NaN is refused too.
    if (!(speed > 0.0) || !std::isfinite(speed)) {
        throw std::invalid_argument("LuxTTS featuresLength needs a finite speed above 0, got " + std::to_string(speed));
    }
    const double framesPerToken = static_cast<double>(promptFrames) / static_cast<double>(promptTokenCount);
    // Only the text's share passes through double; the prompt frames are added as integers and
    // stay exact even near the 64-bit limit.
    const double extra = std::ceil((static_cast<double>(textTokenCount) * framesPerToken) / speed);
    // 2^63 is the first double past the signed 64-bit range.
    constexpr double luxTtsInt64Limit = 9223372036854775808.0;
    std::int64_t total = 0;
    // The range test must come first, since casting a double that is too large or infinite is
    // undefined. The addition is checked apart: 2^62 + 2^62 overflows although each part fits.
    if (!(extra < luxTtsInt64Limit) ||
        __builtin_add_overflow(promptFrames, static_cast<std::int64_t>(extra), &total)) {
        throw std::invalid_argument("LuxTTS featuresLength does not fit a 64-bit integer");
    }
    return total;
}

std::vector<double> timeSteps(std::int64_t numSteps, double tShift) {
    // The largest integer is refused because the loop below runs up to and including numSteps, and
    // its counter would overflow.
    if (numSteps < 1 || numSteps == std::numeric_limits<std::int64_t>::max()) {
        throw std::invalid_argument("LuxTTS timeSteps needs at least one step, got " + std::to_string(numSteps));
    }
    // At or below 0 the denominator reaches 0 inside the grid.
    if (!(tShift > 0.0) || !std::isfinite(tShift)) {
        throw std::invalid_argument("LuxTTS timeSteps needs a finite shift above 0, got " + std::to_string(tShift));
    }
    std::vector<double> steps;
    steps.reserve(static_cast<std::size_t>(numSteps) + 1);
    for (std::int64_t i = 0; i <= numSteps; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(numSteps);
        // With 4 steps and shift 0.5, u = 0.25 gives 0.125 / 0.875 = 0.142857. The last entry can
        // miss 1 by a rounding error.
        steps.push_back(tShift * u / (u * (tShift - 1.0) + 1.0));
    }
    return steps;
}

std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength) {
    if (tokensCount < 1) {
        throw std::invalid_argument("LuxTTS tokensIndex needs at least one token, got " + std::to_string(tokensCount));
    }
    // Division truncates towards zero, so 3 / 4 gives 0 and -5 / 2 gives -2; both are refused, and
    // the size below is positive.
    const std::int64_t perToken = featuresLength / tokensCount;
    if (perToken < 1) throw LuxTtsError::degenerateDuration(featuresLength, tokensCount);
    // Prefilled with the pad slot, so leftovers need no loop: 11 frames for 3 tokens fill 9 and
    // leave two 3s.
    std::vector<std::int64_t> index(static_cast<std::size_t>(featuresLength), tokensCount);
    std::size_t at = 0;
    for (std::int64_t k = 0; k < tokensCount; ++k) {
        for (std::int64_t j = 0; j < perToken; ++j) index[at++] = k;
    }
    return index;
}

std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast) {
    if (x.size() != v.size()) {
        throw std::invalid_argument("LuxTTS anchorEulerUpdate needs x and v of equal length, got " +
                                    std::to_string(x.size()) + " and " + std::to_string(v.size()));
    }
    std::vector<double> next(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // For x = 1, v = 2, tCur = 0.25 and tNext = 0.5, x1 is 2.5, x0 is 0.5 and the result is
        // 1.5, the same as x + (tNext - tCur) v.
        const double x1 = x[i] + (1.0 - tCur) * v[i];
        if (isLast) {
            next[i] = x1;
            continue;
        }
        const double x0 = x[i] - v[i] * tCur;
        next[i] = x1 * tNext + x0 * (1.0 - tNext);
    }
    return next;
}

}  // namespace coravox::LuxTtsSolver
