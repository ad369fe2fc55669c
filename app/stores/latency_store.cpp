/*
 * Keeps two bounded in-memory histories and tells observers about changes through Qt signals. Both
 * lists insert at the front and then cut the tail, so the oldest entry drops out once a limit is
 * passed. A record is stored and announced before it is serialised for the log, so a failed dump
 * costs only the log line. Percentiles are computed on demand from the records still held.
 */
#include "app/stores/latency_store.h"

#include <algorithm>
#include <cmath>
#include <exception>


namespace velmar {

LatencyStore::LatencyStore(const platform::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void LatencyStore::record(const LatencyRecord& record, bool enabled) {
    if (!enabled) return;
    records_.insert(records_.begin(), record);
    emit recordsChanged();
    // The first signal has already gone out, so a directly connected slot can see 101 records
    // before this cut and is called again after it.
    if (records_.size() > recordLimit) {
        records_.resize(recordLimit);
        emit recordsChanged();
    }

    std::string line;
    try {
        line = record.toJson(LatencyRecord::DateForm::secondsSinceReferenceDate).dump();
    } catch (const std::exception&) {
        // Invalid UTF-8 in a name: the record stays, the line is skipped.
        return;
    }
    logger_.notice("%{public}s", line);
}

void LatencyStore::recordSample(const std::string& rawSTT, const std::string& fastText, const std::string& finalText,
                                const std::string& provider, bool correctorUsed, bool smartUsed, bool enabled) {
    if (!enabled) return;
    TranscriptDebugSample sample;
    sample.createdAt = clock_.wallNow();
    sample.provider = provider;
    sample.rawSTT = rawSTT;
    sample.fastText = fastText;
    sample.finalText = finalText;
    sample.correctorUsed = correctorUsed;
    sample.smartUsed = smartUsed;
    transcriptSamples_.insert(transcriptSamples_.begin(), std::move(sample));
    emit transcriptSamplesChanged();
    if (transcriptSamples_.size() > sampleLimit) {
        transcriptSamples_.resize(sampleLimit);
        emit transcriptSamplesChanged();
    }
}

std::optional<double> LatencyStore::percentile(double p) const {
    std::vector<double> totals;
    for (const auto& record : records_) {
        if (record.outcome == "success" && record.total_release_to_insert_ms) {
            totals.push_back(*record.total_release_to_insert_ms);
        }
    }
    if (totals.empty()) return std::nullopt;
    std::sort(totals.begin(), totals.end());
    const auto n = static_cast<int64_t>(totals.size());
    // The rank counts from 1: with 4 totals, p 0.95 gives ceil(3.8) = 4, which is index 3, the
    // largest.
    const auto k = static_cast<int64_t>(std::ceil(p * static_cast<double>(n)));
    // For p 0 the rank is 0 and the index would be -1, so it is raised to the smallest total.
    const int64_t index = std::clamp<int64_t>(k - 1, 0, n - 1);
    return totals[static_cast<std::size_t>(index)];
}

void LatencyStore::clear() {
    records_.clear();
    transcriptSamples_.clear();
    emit recordsChanged();
    emit transcriptSamplesChanged();
}

void LatencyStore::clearSamples() {
    transcriptSamples_.clear();
    emit transcriptSamplesChanged();
}

}  // namespace velmar
