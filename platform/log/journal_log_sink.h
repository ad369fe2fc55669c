#pragma once

#include <memory>
#include <string>

#include "platform/log/log_sink.h"

namespace platform {

inline constexpr const char* kJournalSocketPath = "/run/systemd/journal/socket";

// True when a datagram socket at `path` accepts a connection, that is, a
// journal daemon is listening there (a stale socket file does not count).
bool journalSocketReachable(const std::string& path = kJournalSocketPath);

// A sink that writes to the systemd journal with the subsystem and category as
// the fields LOG_SUBSYSTEM and LOG_CATEGORY and the level as the syslog
// priority. Null when the journal is not reachable or the build has no journal
// support.
std::shared_ptr<LogSink> makeJournalLogSink();

}  // namespace platform
