/*
 * Decodes CTC output greedily: the best token of each frame goes through GreedyCollapse, which
 * drops blanks and repeats, and the remaining ids are joined into text. The nested-vector and
 * array forms differ only in how they find the best token. Frames must be fed in time order, since
 * the collapse depends on the previous one.
 */
#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"

#include <limits>

#include "engine/foundation/core/asr_constants.h"
#include "engine/vocabulary/decoding/ctc_log_prob_array.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Folds frame-best tokens into emitted ids.
class GreedyCollapse {
public:
    explicit GreedyCollapse(std::int64_t blankId) : blankId_(blankId) {}
    void frameBest(std::int64_t token) {
        if (token != blankId_ && token != previous_) ids_.push_back(token);
        // Blanks are remembered too, so with blank 0 the frames 1, 0, 1 emit 1 twice, while 1, 1
        // emit it once.
        previous_ = token;
    }
    const std::vector<std::int64_t>& ids() const { return ids_; }

private:
    std::int64_t blankId_;
    std::int64_t previous_ = -1;
    std::vector<std::int64_t> ids_;
};

}  // namespace

std::string decodeCtcTokenIds(std::span<const std::int64_t> ids, const TokenVocabulary& vocabulary) {
    std::string joined;
    for (std::int64_t id : ids) {
        // Ids without a piece are skipped silently.
        if (auto piece = vocabulary.find(id); piece != vocabulary.end()) joined += piece->second;
    }
    // The first word's marker also turns into a space, which the trimming removes.
    return platform::text::trimmingWhitespace(ASRConstants::replacingWordBoundaries(joined, " "));
}

std::vector<std::int64_t> collapseCtcTokenIds(std::span<const std::int64_t> frameBest, std::int64_t blankId) {
    GreedyCollapse collapse(blankId);
    for (std::int64_t token : frameBest) collapse.frameBest(token);
    return collapse.ids();
}

std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const TokenVocabulary& vocabulary,
                            std::int64_t blankId) {
    GreedyCollapse collapse(blankId);
    for (const auto& frame : logProbs) {
        // An empty frame leaves the previous token in place, so equal tokens on either side of it
        // still merge.
        if (frame.empty()) continue;
        std::size_t best = 0;
        for (std::size_t v = 1; v < frame.size(); ++v) {
            // The strict comparison lets the lowest id win a tie.
            if (frame[v] > frame[best]) best = v;
        }
        collapse.frameBest(static_cast<std::int64_t>(best));
    }
    return decodeCtcTokenIds(collapse.ids(), vocabulary);
}

std::string ctcGreedyDecode(const platform::ml::MultiArray& logProbs, const TokenVocabulary& vocabulary,
                            std::int64_t blankId) {
    const CtcLogProbArray frames(logProbs);
    GreedyCollapse collapse(blankId);
    for (std::int64_t t = 0; t < frames.frameCount(); ++t) {
        std::int64_t best = 0;
        // If no score exceeds minus infinity, token 0 stands as the best.
        float maximum = -std::numeric_limits<float>::infinity();
        for (std::int64_t v = 0; v < frames.tokenCount(); ++v) {
            const float score = frames.at(t, v);
            if (score > maximum) {
                maximum = score;
                best = v;
            }
        }
        collapse.frameBest(best);
    }
    return decodeCtcTokenIds(collapse.ids(), vocabulary);
}

}  // namespace coravox
