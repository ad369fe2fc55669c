/*
 * Derives two cluster counts from a VBx result, one from the mixture weights and one from each
 * row's best responsibility. The second falls back to the first when no row yields a column, and
 * the first falls back to numClusters when there are no weights.
 */
#include "engine/diarization/clustering/offline_diarizer_records.h"

#include <set>

namespace coravox {

std::int64_t VBxOutput::activeClusterCount() const {
    if (pi.empty()) return numClusters;
    std::int64_t count = 0;
    for (const double weight : pi) {
        if (weight > activeClusterEpsilon) ++count;
    }
    return count;
}

std::int64_t VBxOutput::assignedClusterCount() const {
    if (gamma.empty()) return activeClusterCount();
    std::set<std::size_t> columns;
    for (const auto& row : gamma) {
        if (row.empty()) continue;
        // Column 0 leads from the start, so a one-value row counts for column 0.
        std::size_t best = 0;
        for (std::size_t column = 1; column < row.size(); ++column) {
            // Only a strictly larger value moves the choice, so ties keep the lowest column.
            if (row[column] > row[best]) best = column;
        }
        columns.insert(best);
    }
    if (columns.empty()) return activeClusterCount();
    return static_cast<std::int64_t>(columns.size());
}

}  // namespace coravox
