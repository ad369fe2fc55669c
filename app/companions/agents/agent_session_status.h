#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/companions/agents/agent_types.h"

namespace velmar::agents {

// The readers behind the monitor's refresh: each agent's activity, project folder and usage limit
// from the files the agents write themselves. Pure functions of the file system at the moment of
// the call; none throws. A missing, unreadable or malformed file gives none (or changes nothing).
// Logs are never read whole, only a bounded head or tail of one file.

using TimePoint = std::chrono::system_clock::time_point;

struct NewestFile {
    std::filesystem::path file;
    TimePoint modified;
    bool operator==(const NewestFile&) const = default;
};

struct LimitReading {
    int percentLeft = 0;  // 0…100
    std::optional<TimePoint> resetsAt;
    bool operator==(const LimitReading&) const = default;
};

// How much of a log's end and start the readers look at.
inline constexpr std::size_t claudeTailBytes = 65'536;
inline constexpr std::size_t codexHeadBytes = 16'384;
inline constexpr std::size_t codexTailBytes = 262'144;

// The latest-modified non-hidden file with exactly this extension ("jsonl", no dot) in `folder`
// or up to `depth` folder levels below it; a tie keeps the file found first (breadth first).
std::optional<NewestFile> newestFile(const std::filesystem::path& folder, int depth, std::string_view extension);

// Working below 8 s of age, done below an hour, idle after that or without any log.
AgentState activityState(const std::optional<NewestFile>& newest, TimePoint now);

// The last `"cwd":"…"` in the log's final 64 KiB, verbatim (no JSON unescaping).
std::optional<std::string> claudeCwd(const std::filesystem::path& log);

// What the status-line script saved: the five-hour limit and the project folder, each set on
// `value` only when the file has it.
void applyStatusFile(const std::filesystem::path& statusFile, AgentStatus& value);

// The newest log in today's or yesterday's day folder (year/month/day in the time zone of
// `timeZone`, the device's when empty) of Codex's session folder; today's wins a tie.
std::optional<NewestFile> newestCodexSession(const std::filesystem::path& sessions, TimePoint now,
                                             std::string_view timeZone = {});

// The first line's "payload" → "cwd", read from the log's first 16 KiB.
std::optional<std::string> codexCwd(const std::filesystem::path& log);

// The latest "rate_limits" → "primary" of the log's final 256 KiB, inside "payload" or at the top.
std::optional<LimitReading> codexLimits(const std::filesystem::path& log);

// 100 − used, rounded half away from zero, clamped to 0…100.
int percentLeft(double usedPercent);

// The bytes of a read that may have cut a UTF-8 sequence in two, as text: a partial sequence at a
// cut start and an incomplete one at the end are dropped; any other ill-formed byte gives none.
std::optional<std::string> decodeCutUtf8(std::string_view bytes, bool cutAtStart);

}  // namespace velmar::agents
