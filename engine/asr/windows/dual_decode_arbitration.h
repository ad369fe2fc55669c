#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/asr/windows/chunk_seam_merging.h"

namespace coravox {

// The outcome of decoding the probe chunks three ways: A (quiet seams), B
// (quiet seams with warm-up prefixes) and C (uniform seams).
struct DualDecodeProbe {
    std::int64_t countA = 0;
    std::int64_t countB = 0;
    std::int64_t countC = 0;
    float meanA = 0;  // mean token confidence; minus infinity without tokens
    float meanB = 0;
    float meanC = 0;
    float ratioB = 1;  // countB / countA, 1 without A tokens
    float ratioC = 1;
    float agreementC = 1;  // share of A tokens that C reproduces at nearly the same frame
    char choice = 'A';
};

// Counts, means, ratios and agreement of the probe lists (chunks 1 to K of
// each plan) and the plan they favour.
DualDecodeProbe arbitrateDualDecodeProbe(const std::vector<std::vector<ChunkToken>>& listsA,
                                         const std::vector<std::vector<ChunkToken>>& listsB,
                                         const std::vector<std::vector<ChunkToken>>& listsC, double overlapSeconds);

// The probe's debug line, "[dual-decode probe] A=(n=…, conf=…) … -> A".
std::string dualDecodeProbeLine(const DualDecodeProbe& probe);

}  // namespace coravox
