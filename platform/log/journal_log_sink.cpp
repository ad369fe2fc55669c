/*
 * Probes for a journal socket and, where the build supports the journal, turns each record into
 * named fields sent in a single call. The factory probes first and builds a sink only on success,
 * so its caller can fall back on null.
 */
#include "platform/log/journal_log_sink.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef VELMAR_HAVE_JOURNAL
#include <sys/uio.h>
#include <syslog.h>
// The code location would name this file for every message.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#endif

namespace platform {

bool journalSocketReachable(const std::string& path) {
    sockaddr_un address{};
    // The path must be shorter than sun_path: the zeroed address then keeps at least one zero byte
    // after the copied text as its terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Connecting a datagram socket sends no data; it fails when nothing is bound at the path, even
    // if the file remains.
    bool reachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reachable;
}

#ifdef VELMAR_HAVE_JOURNAL

namespace {

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::warning: return LOG_WARNING;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

class JournalLogSink : public LogSink {
public:
    void write(const LogRecord& record) override {
        // Fields are passed as iovecs so that no text of ours is read as a format.
        std::string fields[] = {
            "MESSAGE=" + record.message,
            "PRIORITY=" + std::to_string(syslogPriority(record.level)),
            "LOG_SUBSYSTEM=" + record.subsystem,
            "LOG_CATEGORY=" + record.category,
        };
        // The entries point into `fields` without copying, so those strings must stay alive and
        // unchanged until the send returns.
        iovec vector[std::size(fields)];
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            vector[i].iov_base = fields[i].data();
            vector[i].iov_len = fields[i].size();
        }
        sd_journal_sendv(vector, static_cast<int>(std::size(fields)));
    }
};

}  // namespace

std::shared_ptr<LogSink> makeJournalLogSink() {
    if (!journalSocketReachable()) return nullptr;
    return std::make_shared<JournalLogSink>();
}

#else

std::shared_ptr<LogSink> makeJournalLogSink() {
    return nullptr;
}

#endif

}  // namespace platform
