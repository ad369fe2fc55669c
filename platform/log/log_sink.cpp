#include "platform/log/log_sink.h"

#include <mutex>

#include "platform/log/journal_log_sink.h"
#include "platform/log/stderr_log_sink.h"

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    // Immutable once published, so emitting needs the lock only to copy the pointer.
    std::shared_ptr<const LogSinkList> sinks;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::shared_ptr<const LogSinkList> currentSinks() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.sinks) r.sinks = std::make_shared<const LogSinkList>(defaultLogSinks());
    return r.sinks;
}

}  // namespace

LogSinkList defaultLogSinks() {
    if (auto journal = makeJournalLogSink()) return {std::move(journal)};
    return {std::make_shared<StderrLogSink>()};
}

LogSinkList logSinks() {
    return *currentSinks();
}

void setLogSinks(LogSinkList sinks) {
    auto published = std::make_shared<const LogSinkList>(std::move(sinks));
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.sinks.swap(published);
    }
    // `published` now holds the old list; it goes away outside the lock, in
    // case a sink's destructor logs.
}

void emitLogRecord(const LogRecord& record) noexcept {
    std::shared_ptr<const LogSinkList> sinks;
    try {
        sinks = currentSinks();
    } catch (...) {
        return;
    }
    for (const auto& sink : *sinks) {
        if (!sink) continue;
        try {
            sink->write(record);
        } catch (...) {
            // Logging never fails its caller.
        }
    }
}

}  // namespace platform
