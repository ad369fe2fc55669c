#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace coravox {

// Follows where the T3 model's alignment heads stand in the text while speech tokens are
// generated, and edits the guided logits before each sampling step: the stop token is held back
// while text is unspoken, and forced on a long tail, a return to earlier text after the end, or
// the same token fed back twice in a row. One per synthesis.
struct ChatterboxAlignmentAnalyzer {
    std::int64_t textStart = 0;
    std::int64_t textEnd = 0;
    std::int64_t eosIndex = 0;
    std::vector<std::vector<float>> alignment;
    std::int64_t currFramePos = 0;
    std::int64_t textPosition = 0;
    bool started = false;
    bool complete = false;
    std::optional<std::int64_t> completedAt;
    std::vector<std::int64_t> generatedTokens;

    ChatterboxAlignmentAnalyzer(std::int64_t textStart, std::int64_t textEnd, std::int64_t eosIndex);

    // The two head-averaged query rows of a prefill's "align_attn" ([3, 2, 1024]), `length`
    // values each.
    static std::vector<std::vector<float>> prefillRows(std::span<const float> attention, std::int64_t length);
    // The one head-averaged row of a decode step's "align_attn" ([3, 1, 1024]).
    static std::vector<float> decodeRow(std::span<const float> attention, std::int64_t length);

    // One sampling step: records the rows and edits `logits` in place.
    void step(std::vector<float>& logits, const std::vector<std::vector<float>>& rows,
              std::optional<std::int64_t> nextToken);
};

}  // namespace coravox
