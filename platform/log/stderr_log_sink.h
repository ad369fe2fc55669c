#pragma once

#include "platform/log/log_sink.h"

namespace platform {

// Writes one line per record to a file descriptor (standard error by default):
// "2026-12-21 15:04:05.123 error com.example.app[sync] the message".
// Each line goes out in one write, so lines of several threads never interleave.
class StderrLogSink : public LogSink {
public:
    explicit StderrLogSink(int fd = 2) : fd_(fd) {}
    void write(const LogRecord& record) override;

private:
    int fd_;
};

}  // namespace platform
