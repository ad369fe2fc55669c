/*
 * Collects log records in a mutex-guarded list and hands out copies, so a caller can inspect a
 * snapshot while other threads keep writing.
 */
#include "platform/log/capture_log_sink.h"

namespace platform {

void CaptureLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CaptureLogSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& record : records_) out.push_back(record.message);
    return out;
}

void CaptureLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<CaptureLogSink>()), previous_(logSinks()) {
    // previous_ was already copied in the initializer list; read after this line, it would hold
    // the capture sink itself.
    setLogSinks({sink_});
}

ScopedLogCapture::~ScopedLogCapture() {
    setLogSinks(std::move(previous_));
}

}  // namespace platform
