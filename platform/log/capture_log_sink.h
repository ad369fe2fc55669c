#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log_sink.h"

namespace platform {

// Keeps every record in memory, for tests.
class CaptureLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    // The messages only, in order.
    std::vector<std::string> messages() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Replaces the process-wide sinks with a fresh capture sink for its lifetime and
// puts the previous sinks back when it goes away.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    CaptureLogSink& sink() { return *sink_; }
    std::vector<LogRecord> records() const { return sink_->records(); }
    std::vector<std::string> messages() const { return sink_->messages(); }

private:
    std::shared_ptr<CaptureLogSink> sink_;
    LogSinkList previous_;
};

}  // namespace platform
