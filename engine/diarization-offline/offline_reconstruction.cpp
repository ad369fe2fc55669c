/*
 * Turns per-window speaker weights and cluster assignments into timed speaker segments.
 * reconstruct lays the windows on one global frame grid, where each frame collects summed
 * activity, a coverage count and cluster votes. speakerCounts then decides how many clusters are
 * active in a frame, and reconRankInto decides which ones. Runs of active frames become segments,
 * which are merged, filtered by length and, if configured, trimmed so that they no longer overlap.
 * The ranking depends on the vote grid keeping each frame's entries ascending by cluster.
 * buildSpeakerDatabase separately averages segment embeddings per speaker.
 */
#include "engine/diarization-offline/offline_reconstruction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <span>
#include <utility>

namespace coravox {

namespace {

// One open segment of a cluster while the frames are scanned.
struct ReconstructionAccumulator {
    double start = 0;
    double end = 0;
    // Sum of the cluster's mean vote in each frame of the run; divided by frameCount it becomes
    // the segment's quality.
    double scoreSum = 0;
    std::int64_t frameCount = 0;
};

// 2.5 gives 2, 3.5 gives 4: a frame halfway between two speaker counts takes the even one.
double reconRoundHalfToEven(double value) {
    const double nearest = std::round(value);
    // The exact comparison works because a fraction of one half has an exact binary form. Halving
    // such a value leaves a fraction of .25 or .75, so the inner round never meets a tie: 2.5 / 2
    // = 1.25 rounds to 1, giving 2.
    if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return nearest;
}

float reconClampUnit(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

std::string reconFixed(const char* format, double value) {
    // The format must consume exactly one double. snprintf bounds the write, so longer text is cut
    // to 63 characters plus the terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string reconSpanText(double start, double end) {
    // For example, 1.2 and 3.456 give [1.20s–3.46s].
    return "[" + reconFixed("%.2f", start) + "s\u2013" + reconFixed("%.2f", end) + "s]";
}

double reconSortKey(const TimedSpeakerSegment& segment) { return segment.startTimeSeconds; }

void reconSortByStart(std::vector<TimedSpeakerSegment>& segments) {
    // Stability matters for segments that start together: they keep their previous relative order,
    // so the result is deterministic.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
                         return reconSortKey(a) < reconSortKey(b);
                     });
}

// The cluster of a zero-vote run by cosine against every centroid; none when the embedding or
// a similarity is unusable. Also hands back the similarities for the log.
std::optional<std::size_t> reconNearestCentroid(const std::optional<std::vector<float>>& embedding,
                                           const std::vector<std::vector<double>>& centroids,
                                           std::vector<double>& similarities) {
    if (!embedding || embedding->empty()) return std::nullopt;
    // Widened to double so that the inner products below accumulate in double precision.
    std::vector<double> vector(embedding->begin(), embedding->end());
    if (!std::all_of(vector.begin(), vector.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    const double norm = std::inner_product(vector.begin(), vector.end(), vector.begin(), 0.0);
    std::optional<std::size_t> best;
    double bestSimilarity = 0;
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        const auto& centroid = centroids[k];
        // One centroid of another dimension gives up the whole search rather than just that
        // centroid, so a winner has been compared with all of them.
        if (centroid.size() != vector.size()) return std::nullopt;
        const double dot = std::inner_product(vector.begin(), vector.end(), centroid.begin(), 0.0);
        const double centroidNorm = std::inner_product(centroid.begin(), centroid.end(), centroid.begin(), 0.0);
        // Both norms are squared lengths, so one square root of their product is the cosine's
        // denominator. A zero vector on either side gives 0 / 0, a NaN, which the next check turns
        // into no result.
        const double similarity = dot / std::sqrt(norm * centroidNorm);
        if (!std::isfinite(similarity)) return std::nullopt;
        // Entry k belongs to centroid k. After an early return the list may be partly filled, so
        // it is meaningful only together with a result.
        similarities.push_back(similarity);
        // The strict comparison keeps the lowest index when similarities are equal.
        if (!best || similarity > bestSimilarity) {
            best = k;
            bestSimilarity = similarity;
        }
    }
    return best;
}

}  // namespace

// Divides each frame's summed activity by the number of window frames that landed on it and rounds
// to a whole number of speakers. A sum of 5.0 over a coverage of 2 is 2.5, which becomes 2.
// Uncovered frames and NaN means stay 0, and a negative cap acts as 0.
std::vector<std::int64_t> OfflineReconstruction::speakerCounts(const std::vector<double>& activitySums,
                                                               const std::vector<double>& coverage, std::int64_t cap) {
    std::vector<std::int64_t> counts(activitySums.size(), 0);
    for (std::size_t g = 0; g < counts.size() && g < coverage.size(); ++g) {
        if (!(coverage[g] > 0)) continue;
        const double rounded = reconRoundHalfToEven(activitySums[g] / coverage[g]);
        if (std::isnan(rounded)) continue;
        const auto highest = static_cast<double>(std::max<std::int64_t>(cap, 0));
        // The clamp comes before the cast because converting an infinite or out-of-range double to
        // an integer is undefined.
        counts[g] = static_cast<std::int64_t>(std::clamp(rounded, 0.0, highest));
    }
    return counts;
}

namespace {

// The votes of one cluster in one frame.
struct ReconstructionVote {
    std::uint32_t cluster = 0;
    std::uint32_t votes = 0;
    double scoreSum = 0;
};

// Every frame's votes, ascending by cluster, at most `width` clusters a frame, in one flat array:
// a frame costs the clusters its windows can vote for, not every cluster.
class ReconstructionVoteGrid {
public:
    // Reserves `width` entries for each frame up front; frame g owns the slice starting at g ×
    // width.
    ReconstructionVoteGrid(std::size_t frames, std::size_t width)
        : width_(width), used_(frames, 0), votes_(frames * width) {}

    // Adds one window's score for a cluster, either to its existing entry or as a new one. The
    // cluster must not be negative, since it is stored unsigned; reconstruct filters negative ones
    // out beforehand.
    void add(std::size_t g, std::int64_t cluster, double score) {
        ReconstructionVote* begin = votes_.data() + g * width_;
        ReconstructionVote* end = begin + used_[g];
        const auto key = static_cast<std::uint32_t>(cluster);
        ReconstructionVote* at =
            std::lower_bound(begin, end, key, [](const ReconstructionVote& v, std::uint32_t k) { return v.cluster < k; });
        if (at != end && at->cluster == key) {
            at->scoreSum += score;
            at->votes += 1;
            return;
        }
        if (used_[g] == width_) return;  // cannot happen: the width bounds the frame's voters
        // Shifts the larger clusters up one place to keep the order: with 1 and 4 stored, adding 3
        // moves 4 and leaves 1, 3, 4. Both the binary search above and the forward walk in
        // reconRankInto need this order.
        std::move_backward(at, end, end + 1);
        *at = ReconstructionVote{key, 1, score};
        ++used_[g];
    }

    // Covers just the used entries of the frame. The span points into the grid's own storage and
    // its length is fixed at the call, so fetch it again after adding votes.
    std::span<const ReconstructionVote> of(std::size_t g) const {
        return {votes_.data() + g * width_, used_[g]};
    }

private:
    std::size_t width_;
    // Number of filled entries per frame; slots beyond it hold defaults, not votes.
    std::vector<std::uint32_t> used_;
    std::vector<ReconstructionVote> votes_;
};

// The first `count` clusters of 0 … slots − 1 by score sum, highest first, equal sums in ascending
// cluster order, into `order` (reused between frames). `voted` is ascending by cluster; a cluster
// missing from it has a sum of 0, so a frame costs its votes, not every cluster.
void reconRankInto(std::span<const ReconstructionVote> voted, std::size_t slots, std::int64_t count,
                   std::vector<std::int64_t>& order) {
    order.clear();
    // A negative count selects nothing, and one above the number of slots selects every cluster
    // once.
    const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(slots)));
    // Sorted as a copy because the zero-sum pass below still needs `voted` in cluster order.
    std::vector<ReconstructionVote> ranked(voted.begin(), voted.end());
    // The input is ascending by cluster, so a stable sort on the score alone leaves equal sums in
    // that order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ReconstructionVote& a, const ReconstructionVote& b) { return a.scoreSum > b.scoreSum; });
    std::size_t next = 0;
    // Positive sums come first. With sums 0, 0.9 and -0.1 for clusters 0, 1 and 2 and a count of
    // 3, this pass takes 1, the next takes 0 and the last takes 2.
    for (; next < ranked.size() && order.size() < wanted && ranked[next].scoreSum > 0; ++next)
        order.push_back(static_cast<std::int64_t>(ranked[next].cluster));
    // Then the sums of 0, voted or not, in cluster order.
    std::size_t v = 0;
    // `v` only moves forward alongside `k`, so the lookup costs one walk over the votes. When
    // nobody voted, this pass fills the order from cluster 0 upwards.
    for (std::size_t k = 0; k < slots && order.size() < wanted; ++k) {
        while (v < voted.size() && voted[v].cluster < k) ++v;
        const bool isVoted = v < voted.size() && voted[v].cluster == k;
        if (!isVoted || voted[v].scoreSum == 0) order.push_back(static_cast<std::int64_t>(k));
    }
    while (next < ranked.size() && !(ranked[next].scoreSum < 0)) ++next;
    // Negative sums fill whatever places remain, the one closest to zero first.
    for (; next < ranked.size() && order.size() < wanted; ++next)
        order.push_back(static_cast<std::int64_t>(ranked[next].cluster));
}

}  // namespace

// Ranks a dense score list with the same rules as the per-frame ranking. The index is the cluster,
// so the entries are already ascending. Scores 0.2, 0.7, 0.7 with a count of 2 give clusters 1 and
// 2.
std::vector<std::int64_t> OfflineReconstruction::rankClusters(const std::vector<double>& scoreSums,
                                                              std::int64_t count) {
    std::vector<ReconstructionVote> all(scoreSums.size());
    for (std::size_t k = 0; k < scoreSums.size(); ++k) all[k] = {static_cast<std::uint32_t>(k), 1, scoreSums[k]};
    std::vector<std::int64_t> order;
    reconRankInto(all, scoreSums.size(), count, order);
    return order;
}

// Runs the whole path from window weights to final segments. `chunkAssignments[c][s]` is the
// cluster of local speaker s in window c; negative or out-of-range values cast no vote. Speaker
// labels are the cluster index plus one, so cluster 0 is S1.
std::vector<TimedSpeakerSegment> OfflineReconstruction::reconstruct(
    const SegmentationOutput& segmentation, const std::vector<std::vector<std::int64_t>>& chunkAssignments,
    const std::vector<std::vector<double>>& centroids, const EmbeddingProvider& embeddingProvider) const {
    const double frameDuration = segmentation.frameDuration;
    // The negated comparison also rejects a NaN duration, which every later division by it would
    // spread.
    if (segmentation.numChunks <= 0 || segmentation.numFrames <= 0 || !(frameDuration > 0)) return {};

    const auto numChunks = static_cast<std::size_t>(segmentation.numChunks);
    // Windows without a stored offset are taken to lie end to end: window 3 with a 10-second
    // length starts at 30 seconds.
    auto chunkStart = [&](std::size_t c) {
        if (c < segmentation.chunkOffsets.size()) return segmentation.chunkOffsets[c];
        return static_cast<double>(c) * config.segmentation.windowDurationSeconds;
    };
    double gridEnd = 0;
    for (std::size_t c = 0; c < numChunks; ++c) {
        gridEnd = std::max(gridEnd, chunkStart(c) + static_cast<double>(segmentation.numFrames) * frameDuration);
    }
    // At least one frame, so `frames - 1` in the clamp below cannot wrap around.
    const auto frames = static_cast<std::size_t>(std::max(1.0, std::ceil(gridEnd / frameDuration)));
    const double mergeGap =
        std::max(config.postProcessing.minGapDurationSeconds, config.segmentation.minDurationOff);

    const std::size_t clusterCount = centroids.size();
    // Without centroids one slot remains, so assignments to cluster 0 still produce segments, with
    // an empty embedding.
    const std::size_t clusterSlots = std::max<std::size_t>(clusterCount, 1);
    std::vector<double> activitySums(frames, 0.0);
    std::vector<double> coverage(frames, 0.0);

    // Voting: each window gives each of its clusters the strongest weight of the local speakers mapped to it.
    const auto localSpeakers = static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numSpeakers, 0));
    // Stands in for a missing assignment row. Being negative, its entries cast no votes, but the
    // window still adds activity and coverage.
    const std::vector<std::int64_t> unassignedRow(localSpeakers, -2);
    // Maps a window's frame to the nearest global frame: a start of 1.1 s, frames of 0.25 s and f
    // = 2 give 1.6 / 0.25 = 6.4, so frame 6. NaN goes to frame 0 and positions outside the grid go
    // to its edges.
    const auto globalFrame = [&](double start, std::size_t f) {
        const double position = std::round((start + static_cast<double>(f) * frameDuration) / frameDuration);
        return static_cast<std::size_t>(
            std::clamp(std::isnan(position) ? 0.0 : position, 0.0, static_cast<double>(frames - 1)));
    };
    // An hour holds hundreds of thousands of frames and a short VBx run can leave thousands of
    // clusters, but a frame hears only the clusters of the windows over it.
    std::size_t width = 0;
    {
        std::vector<std::uint32_t> voters(frames, 0);
        for (std::size_t c = 0; c < numChunks && c < segmentation.speakerWeights.size(); ++c) {
            const auto& row = c < chunkAssignments.size() ? chunkAssignments[c] : unassignedRow;
            std::vector<std::int64_t> clusters;
            for (const std::int64_t k : row)
                if (k >= 0 && static_cast<std::size_t>(k) < clusterSlots) clusters.push_back(k);
            // std::unique removes only adjacent repeats, so the row must be sorted first. A
            // cluster shared by two local speakers gets one vote per window frame.
            std::sort(clusters.begin(), clusters.end());
            const auto distinct = static_cast<std::uint32_t>(std::unique(clusters.begin(), clusters.end()) - clusters.begin());
            for (std::size_t f = 0; f < segmentation.speakerWeights[c].size(); ++f) {
                // Rounding or clamping can put several frames of one window on the same global
                // frame, so each is counted, just as the voting loop adds each one.
                auto& count = voters[globalFrame(chunkStart(c), f)];
                count += distinct;
                width = std::max<std::size_t>(width, count);
            }
        }
    }
    // The counted width can include the same cluster from several windows; a frame never needs
    // more entries than there are slots.
    ReconstructionVoteGrid frameVotes(frames, std::min(width, clusterSlots));
    std::vector<std::pair<std::int64_t, double>> windowScores;  // a window's clusters with their score
    for (std::size_t c = 0; c < numChunks && c < segmentation.speakerWeights.size(); ++c) {
        const auto& block = segmentation.speakerWeights[c];
        if (block.empty()) continue;
        const auto& row = c < chunkAssignments.size() ? chunkAssignments[c] : unassignedRow;
        const double start = chunkStart(c);
        for (std::size_t f = 0; f < block.size(); ++f) {
            const std::size_t g = globalFrame(start, f);
            const auto& weights = block[f];
            windowScores.clear();
            for (std::size_t s = 0; s < weights.size() && s < row.size(); ++s) {
                const std::int64_t k = row[s];
                if (k < 0 || static_cast<std::size_t>(k) >= clusterSlots) continue;
                const auto known = std::find_if(windowScores.begin(), windowScores.end(),
                                                [k](const auto& entry) { return entry.first == k; });
                if (known == windowScores.end()) {
                    windowScores.emplace_back(k, weights[s]);
                } else if (weights[s] > known->second) {
                    // Takes the maximum, not the sum: assignments 0, 0, 1 with weights 0.3, 0.8,
                    // 0.5 score 0.8 for cluster 0 and 0.5 for cluster 1.
                    known->second = weights[s];
                }
            }
            // Includes the weights of unassigned local speakers, so a frame's speaker count can
            // exceed the number of clusters that received votes in it.
            activitySums[g] += std::accumulate(weights.begin(), weights.end(), 0.0);
            coverage[g] += 1;
            for (const auto& [k, score] : windowScores) {
                // Silent clusters leave no entry, so they neither use up grid space nor lower the
                // mean taken in meanScore.
                if (score > 0) frameVotes.add(g, k, score);
            }
        }
    }
    // Averages over the windows that voted for the cluster, not over all that cover the frame:
    // votes of 0.6 and 0.8 under three windows give 0.7. A cluster without votes scores 0.
    const auto meanScore = [&](std::size_t g, std::int64_t k) {
        for (const ReconstructionVote& vote : frameVotes.of(g))
            if (static_cast<std::int64_t>(vote.cluster) == k && vote.votes > 0)
                return vote.scoreSum / static_cast<double>(vote.votes);
        return 0.0;
    };

    // Bounds each frame's count, and through it the ranking's length, so that the ranking fits the
    // `activeWidth` entries reserved per frame below.
    const auto cap = std::min<std::int64_t>(static_cast<std::int64_t>(clusterSlots), segmentation.numSpeakers);
    const std::vector<std::int64_t> counts = speakerCounts(activitySums, coverage, cap);
    std::map<std::int64_t, std::int64_t> histogram;
    for (std::size_t g = 0; g < frames; ++g) {
        // Uncovered frames are left out, as their count of 0 says nothing about silence.
        if (coverage[g] > 0) ++histogram[counts[g]];
    }
    if (!histogram.empty()) {
        std::string text = "Speaker-count histogram ";
        bool first = true;
        for (const auto& [count, frameTotal] : histogram) {
            if (!first) text += ", ";
            first = false;
            text += std::to_string(count) + ":" + std::to_string(frameTotal);
        }
        logger.debug(text);
    }

    // The active clusters of frame g: activeCount[g] entries from g × activeWidth.
    const std::size_t activeWidth = static_cast<std::size_t>(std::max<std::int64_t>(cap, 1));
    std::vector<std::int64_t> activeClusters(frames * activeWidth, 0);
    std::vector<std::size_t> activeCount(frames, 0);
    std::vector<std::int64_t> ranking;
    for (std::size_t g = 0; g < frames; ++g) {
        if (counts[g] <= 0) continue;
        reconRankInto(frameVotes.of(g), clusterSlots, counts[g], ranking);
        activeCount[g] = ranking.size();
        std::copy_n(ranking.begin(), activeCount[g], activeClusters.begin() + static_cast<std::ptrdiff_t>(g * activeWidth));
    }
    const auto activeOf = [&](std::size_t g) {
        return std::span<const std::int64_t>(activeClusters.data() + g * activeWidth, activeCount[g]);
    };

    // Frames that need one speaker but have no votes were given cluster 0 by the ranking's
    // zero-sum pass. Here long enough runs of them are embedded again and moved to the closest
    // centroid.
    if (config.zeroVoteReembed.enabled && clusterCount > 0 && embeddingProvider) {
        auto zeroVote = [&](std::size_t g) {
            const auto votes = frameVotes.of(g);
            // An empty vote list satisfies all_of, and that is the usual form of a zero-vote frame
            // since only positive scores are stored.
            return counts[g] == 1 &&
                   std::all_of(votes.begin(), votes.end(), [](const ReconstructionVote& v) { return v.scoreSum == 0; });
        };
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t g = 0; g < frames;) {
            if (!zeroVote(g)) {
                ++g;
                continue;
            }
            std::size_t end = g;
            while (end < frames && zeroVote(end)) ++end;
            // Shorter runs keep the ranking's choice. The test uses the run's full length: 30
            // frames of 0.02 s count as 0.6 s.
            if (static_cast<double>(end - g) * frameDuration >= config.zeroVoteReembed.minDurationSeconds) {
                runs.emplace_back(g, end);
            }
            g = end;
        }
        for (const auto& [a, b] : runs) {
            const double start = static_cast<double>(a) * frameDuration;
            const double end = static_cast<double>(b) * frameDuration;
            std::vector<double> similarities;
            const auto best = reconNearestCentroid(embeddingProvider(start, end), centroids, similarities);
            if (!best) {
                logger.warning("Zero-vote re-embed " + reconSpanText(start, end) +
                               ": embedding failed; keeping tie-break assignment");
                continue;
            }
            for (std::size_t g = a; g < b; ++g) {
                // Changes only who is active. The votes stay as they were, so meanScore still
                // returns 0 here and these frames pull down the quality of the segment they join.
                activeClusters[g * activeWidth] = static_cast<std::int64_t>(*best);
                activeCount[g] = 1;
            }
            std::string cosines;
            for (std::size_t k = 0; k < similarities.size(); ++k) {
                if (k > 0) cosines += ", ";
                cosines += reconFixed("%.3f", similarities[k]);
            }
            logger.info("Zero-vote re-embed " + reconSpanText(start, end) + ": assigned S" + std::to_string(*best + 1) +
                        " (cosines [" + cosines + "])");
        }
    }

    // Segment building: runs of frames in which a cluster stays active.
    std::vector<TimedSpeakerSegment> segments;
    // Turns a finished run into a segment that carries a float copy of the cluster's centroid and
    // the run's mean frame score as its quality.
    auto emit = [&](std::int64_t k, double start, double end, const ReconstructionAccumulator& run) {
        std::vector<float> embedding;
        if (k >= 0 && static_cast<std::size_t>(k) < clusterCount) {
            embedding.assign(centroids[k].begin(), centroids[k].end());
        } else if (!centroids.empty()) {
            embedding.assign(centroids.front().size(), 0.0f);
        }
        const double quality = run.frameCount > 0 ? run.scoreSum / static_cast<double>(run.frameCount) : run.scoreSum;
        segments.emplace_back("S" + std::to_string(k + 1), std::move(embedding), static_cast<float>(start),
                              static_cast<float>(end), reconClampUnit(quality));
    };
    // At most one open run per cluster. Overlapping speakers are tracked side by side and can give
    // overlapping segments.
    std::map<std::int64_t, ReconstructionAccumulator> open;
    for (std::size_t g = 0; g < frames; ++g) {
        const double frameStart = static_cast<double>(g) * frameDuration;
        const double frameEnd = frameStart + frameDuration;
        const auto now = activeOf(g);
        // Closes the runs of clusters that have gone silent before the current ones are extended
        // or opened. A closed run ends where this frame starts, which is the end of its last
        // active frame.
        for (auto it = open.begin(); it != open.end();) {
            if (std::find(now.begin(), now.end(), it->first) != now.end()) {
                ++it;
                continue;
            }
            if (it->second.start < frameStart) emit(it->first, it->second.start, frameStart, it->second);
            it = open.erase(it);
        }
        for (const std::int64_t k : now) {
            const double score = meanScore(g, k);
            auto found = open.find(k);
            if (found != open.end()) {
                found->second.end = frameEnd;
                found->second.scoreSum += score;
                found->second.frameCount += 1;
            } else {
                open.emplace(k, ReconstructionAccumulator{frameStart, frameEnd, score, 1});
            }
        }
    }
    // Runs still active in the last frame were never closed by the loop, so they are emitted here
    // with their stored end.
    for (const auto& [k, run] : open) {
        if (run.start < run.end) emit(k, run.start, run.end, run);
    }

    // Merging: neighbours in start order of one speaker, no more than the gap apart.
    reconSortByStart(segments);
    std::vector<TimedSpeakerSegment> merged;
    for (auto& segment : segments) {
        if (!merged.empty()) {
            TimedSpeakerSegment& current = merged.back();
            const double gap =
                static_cast<double>(segment.startTimeSeconds) - static_cast<double>(current.endTimeSeconds);
            // Only the last merged segment is compared, so another speaker's segment in between
            // prevents a join. An overlap gives a negative gap and passes the test.
            if (segment.speakerId == current.speakerId && gap <= mergeGap) {
                const double currentLength =
                    static_cast<double>(current.endTimeSeconds) - static_cast<double>(current.startTimeSeconds);
                const double nextLength =
                    static_cast<double>(segment.endTimeSeconds) - static_cast<double>(segment.startTimeSeconds);
                const double total = currentLength + nextLength;
                // Weighted by duration: 2 s at 0.9 and 1 s at 0.6 give 2.4 / 3 = 0.8. After an
                // earlier join, the current length also includes the gap that was bridged.
                const double quality =
                    total > 0 ? (current.qualityScore * currentLength + segment.qualityScore * nextLength) / total
                              : (static_cast<double>(current.qualityScore) + segment.qualityScore) / 2;
                current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                                              std::max(current.endTimeSeconds, segment.endTimeSeconds),
                                              reconClampUnit(quality));
                continue;
            }
        }
        merged.push_back(std::move(segment));
    }

    reconSortByStart(merged);
    // Applied after merging, so short fragments that joined a neighbour are judged by their
    // combined length.
    const auto shortest = static_cast<float>(
        std::max(config.embedding.minSegmentDurationSeconds, config.segmentation.minDurationOn));
    std::vector<TimedSpeakerSegment> kept;
    for (auto& segment : merged) {
        if (segment.endTimeSeconds - segment.startTimeSeconds >= shortest) kept.push_back(std::move(segment));
    }
    if (!config.postProcessing.exclusiveSegments) return kept;

    // Exclusive segments: each one starts no earlier than the last kept one ends.
    std::vector<TimedSpeakerSegment> exclusive;
    // Earlier segments win the contested time. Each accepted segment ends later than the one
    // before it, so comparing with the last one is enough.
    for (const auto& segment : kept) {
        const float start = exclusive.empty() ? segment.startTimeSeconds
                                              : std::max(segment.startTimeSeconds, exclusive.back().endTimeSeconds);
        // Drops a segment whose time is already fully taken.
        if (!(segment.endTimeSeconds > start)) continue;
        const double remaining = static_cast<double>(segment.endTimeSeconds) - start;
        if (remaining < config.embedding.minSegmentDurationSeconds) continue;
        const double length =
            static_cast<double>(segment.endTimeSeconds) - static_cast<double>(segment.startTimeSeconds);
        // Quality shrinks with the share that is left: after a segment ending at 5 s, one from 4
        // to 7 s with quality 0.9 keeps 2 of its 3 seconds and gets 0.6.
        exclusive.emplace_back(segment.speakerId, segment.embedding, start, segment.endTimeSeconds,
                               reconClampUnit(segment.qualityScore * (remaining / length)));
    }
    return exclusive;
}

// Averages the embeddings of each speaker label, giving every segment equal weight whatever its
// duration. Given the output of reconstruct, a label's segments all carry the same centroid, so
// the mean is that centroid up to rounding.
std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments) const {
    std::map<std::string, std::pair<std::vector<float>, std::int64_t>> sums;
    for (const auto& segment : segments) {
        // The first segment of a speaker seeds both the sum and the count of 1, so it must skip
        // the addition below. The seed also fixes the length of the result; extra elements in
        // later embeddings are ignored.
        auto [it, inserted] = sums.try_emplace(segment.speakerId, segment.embedding, 1);
        if (inserted) continue;
        auto& [sum, count] = it->second;
        for (std::size_t i = 0; i < sum.size() && i < segment.embedding.size(); ++i) sum[i] += segment.embedding[i];
        ++count;
    }
    std::map<std::string, std::vector<float>> database;
    for (auto& [speaker, entry] : sums) {
        auto& [sum, count] = entry;
        // The count starts at 1, so this never divides by zero.
        const float scale = 1.0f / static_cast<float>(count);
        for (float& value : sum) value *= scale;
        database.emplace(speaker, std::move(sum));
    }
    return database;
}

}  // namespace coravox
