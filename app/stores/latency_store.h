#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "core/records/latency_record.h"
#include "platform/concurrency/clock.h"
#include "platform/json/uuid.h"
#include "platform/log/logger.h"

namespace velmar {

// One dictation's text stage by stage, for the diagnostics window. Never written anywhere.
struct TranscriptDebugSample {
    platform::Uuid id = platform::Uuid::random();
    std::chrono::system_clock::time_point createdAt;
    std::string provider;
    std::string rawSTT;
    std::string fastText;
    std::string finalText;
    bool correctorUsed = false;
    bool smartUsed = false;

    bool operator==(const TranscriptDebugSample&) const = default;
};

// The latency records and transcript samples of this process, newest first. Each accepted record
// is also logged as one JSON line, the only place latency data outlives the process. Main thread
// only.
class LatencyStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t recordLimit = 100;
    static constexpr std::size_t sampleLimit = 20;

    // The clock must outlive the store.
    explicit LatencyStore(const platform::Clock& clock, QObject* parent = nullptr);

    const std::vector<LatencyRecord>& records() const { return records_; }
    const std::vector<TranscriptDebugSample>& transcriptSamples() const { return transcriptSamples_; }

    void record(const LatencyRecord& record, bool enabled);
    void recordSample(const std::string& rawSTT, const std::string& fastText, const std::string& finalText,
                      const std::string& provider, bool correctorUsed, bool smartUsed, bool enabled);

    // Nearest-rank percentile of the total latency of the successful dictations held, in ms.
    std::optional<double> percentile(double p) const;

    void clear();
    void clearSamples();

signals:
    void recordsChanged();
    void transcriptSamplesChanged();

private:
    const platform::Clock& clock_;
    std::vector<LatencyRecord> records_;
    std::vector<TranscriptDebugSample> transcriptSamples_;
    platform::Logger logger_{"cz.tavrin.dictation.poc", "latency"};
};

}  // namespace velmar
