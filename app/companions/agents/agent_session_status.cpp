/*
 * Reads an agent's state, project folder and usage limit out of files that may be growing while
 * they are read. A bounded read takes the head or tail of a file, log text then passes a UTF-8
 * check that forgives only characters cut at the edges, and the result is searched as text or
 * parsed line by line. A separate folder walk finds the newest log, whose age alone gives the
 * activity state. No state is kept between calls. Each failed step ends in an empty result or
 * leaves the caller's value as it was.
 */
#include "app/companions/agents/agent_session_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/gregorian_calendar.h"

namespace velmar::agents {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Which part of a file a bounded read takes.
enum class Part { head, tail };

// The flag is true only when reading began past the first byte of the file, and decodeCutUtf8
// needs it to know whether stray leading bytes are excusable.
struct Chunk {
    std::string bytes;
    bool cutAtStart = false;
};

// Up to `limit` bytes from the start, or everything from `limit` bytes before the end.
std::optional<Chunk> readPart(const fs::path& file, Part part, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Chunk chunk;
    bool failed = false;
    if (part == Part::tail) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // A failed lseek gives −1, which is below the limit, so reading starts at 0. A file of
        // exactly `limit` bytes also starts at 0 and is not cut.
        const off_t start = size >= static_cast<off_t>(limit) ? size - static_cast<off_t>(limit) : 0;
        chunk.cutAtStart = start > 0 && ::lseek(fd, start, SEEK_SET) == start;
        // The search for the size left the position at the end, where a read would return nothing.
        if (!chunk.cutAtStart) ::lseek(fd, 0, SEEK_SET);
    }
    char buffer[16384];
    // A read may return less than asked, so the loop runs until the limit or the end of the file.
    // A tail has no upper bound here: bytes appended meanwhile are taken along.
    for (;;) {
        std::size_t want = sizeof buffer;
        if (part == Part::head) {
            if (chunk.bytes.size() >= limit) break;
            want = std::min(want, limit - chunk.bytes.size());
        }
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Leaves the loop instead of returning, so that the descriptor is still closed; the
            // bytes read so far are then discarded.
            failed = true;
            break;
        }
        if (got == 0) break;
        chunk.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return chunk;
}

// The length of the well-formed sequence at `i`, 0 when ill-formed, or -1 when the text ends
// inside a sequence that was well-formed so far.
int sequenceLength(std::string_view s, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
    // numbers.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        if (lead == 0xED) high = 0x9F;      // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;      // nothing past U+10FFFF
    } else {
        // Stray continuation bytes land here, as do C0 and C1, which could only begin overlong
        // forms, and F5 and above.
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= s.size()) return -1;
        const unsigned char next = byte(i + k);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
    }
    return length;
}

// The views point into `text`, so its owner must outlive the result. A last line without a newline
// is kept.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Valid JSON that is not an object, such as [1,2], gives none just like a syntax error.
std::optional<json> parseObject(std::string_view text) {
    try {
        json value = platform::parseBoundedJson(text);
        if (value.is_object()) return value;
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

// The three member lookups return a pointer into `object`, valid only while that lives unchanged,
// and treat a wrong type like a missing key.
const json* objectMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// Integers and fractions both count as numbers, true and false do not.
const json* numberMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? &*it : nullptr;
}

const json* stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

TimePoint unixDate(const json& number) { return platform::dateFromSecondsSince1970(number.get<double>()); }

// The cast is explicit because the system clock's own tick may be coarser than a nanosecond.
TimePoint modificationDate(const struct stat& info) {
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

}  // namespace

std::optional<std::string> decodeCutUtf8(std::string_view bytes, bool cutAtStart) {
    // If the cut fell between two characters, the first byte is no continuation byte and nothing
    // is dropped. A fourth continuation byte stays and makes the text ill-formed.
    if (cutAtStart) {
        // At most three continuation bytes can belong to a sequence begun before the cut.
        for (int k = 0; k < 3 && !bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80; ++k) {
            bytes.remove_prefix(1);
        }
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes, i);
        if (length < 0) break;  // cut off at the end: dropped
        if (length == 0) return std::nullopt;
        i += static_cast<std::size_t>(length);
    }
    return std::string(bytes.substr(0, i));
}

int percentLeft(double usedPercent) {
    // The rounding comes after the subtraction: 87.5 used leaves 12.5, which becomes 13.
    const double left = std::round(100.0 - usedPercent);
    // Written as a negation so that NaN also gives 0. Both clamps come before the cast, since
    // converting a double outside the range of int is undefined.
    if (!(left > 0)) return 0;
    if (left >= 100) return 100;
    return static_cast<int>(left);
}

std::optional<NewestFile> newestFile(const fs::path& folder, int depth, std::string_view extension) {
    const std::string suffix = "." + std::string(extension);
    std::optional<NewestFile> best;
    std::vector<fs::path> level{folder};
    // Each pass handles one folder level, with `number` 0 for `folder` itself; shallower files are
    // therefore seen first and keep a tie.
    for (int number = 0; number <= depth && !level.empty(); ++number) {
        std::vector<fs::path> next;
        for (const auto& directory : level) {
            std::error_code error;
            fs::directory_iterator entries(directory, error);
            // An unreadable or missing folder is skipped, and the others of its level still count.
            if (error) continue;
            for (; entries != fs::directory_iterator(); entries.increment(error)) {
                if (error) break;
                const fs::path& path = entries->path();
                const std::string name = path.filename().string();
                if (name.starts_with('.')) continue;
                struct stat info{};
                // stat follows symbolic links, so a linked folder is entered as well; the depth
                // limit ends a link cycle. A dangling link is skipped.
                if (::stat(path.c_str(), &info) != 0) continue;
                if (S_ISDIR(info.st_mode)) {
                    if (number < depth) next.push_back(path);
                    continue;
                }
                // Only the last extension counts, dot included: copy.jsonl.bak has .bak.
                if (path.extension().string() != suffix) continue;
                const TimePoint modified = modificationDate(info);
                if (!best || modified > best->modified) best = NewestFile{path, modified};
            }
        }
        level = std::move(next);
    }
    return best;
}

AgentState activityState(const std::optional<NewestFile>& newest, TimePoint now) {
    if (!newest) return AgentState::idle;
    // Negative when the file's time lies after `now`, and then the first bound applies.
    const double age = std::chrono::duration<double>(now - newest->modified).count();
    if (age < 8.0) return AgentState::working;
    if (age < 3600.0) return AgentState::done;
    return AgentState::idle;
}

// Searches plain text instead of parsing, so a first line cut by the bound or a half-written last
// one does no harm.
std::optional<std::string> claudeCwd(const fs::path& log) {
    const auto chunk = readPart(log, Part::tail, claudeTailBytes);
    if (!chunk) return std::nullopt;
    const auto text = decodeCutUtf8(chunk->bytes, chunk->cutAtStart);
    if (!text) return std::nullopt;
    // The match that starts last: `"cwd":"` followed by at least one character and a quote.
    static constexpr std::string_view opening = "\"cwd\":\"";
    std::size_t from = std::string::npos;
    for (;;) {
        const auto at = text->rfind(opening, from);
        if (at == std::string::npos) return std::nullopt;
        const auto start = at + opening.size();
        const auto close = text->find('"', start);
        // An empty value has its closing quote right at `start`; that one, like an unclosed one,
        // sends the search further back.
        if (close != std::string::npos && close > start) return text->substr(start, close - start);
        // Without this stop, at − 1 would wrap round to npos and the search would begin again at
        // the end, for ever.
        if (at == 0) return std::nullopt;
        from = at - 1;
    }
}

void applyStatusFile(const fs::path& statusFile, AgentStatus& value) {
    // One small file, written by our own script.
    const auto chunk = readPart(statusFile, Part::head, std::string::npos);
    if (!chunk) return;
    const auto status = parseObject(chunk->bytes);
    if (!status) return;
    if (const json* limits = objectMember(*status, "rate_limits")) {
        if (const json* fiveHour = objectMember(*limits, "five_hour")) {
            if (const json* used = numberMember(*fiveHour, "used_percentage")) value.fiveHourLeft = percentLeft(used->get<double>());
            if (const json* resets = numberMember(*fiveHour, "resets_at")) value.resetsAt = unixDate(*resets);
        }
    }
    if (const json* workspace = objectMember(*status, "workspace")) {
        if (const json* project = stringMember(*workspace, "project_dir")) value.cwd = project->get<std::string>();
    }
}

std::optional<NewestFile> newestCodexSession(const fs::path& sessions, TimePoint now, std::string_view timeZone) {
    std::optional<NewestFile> best;
    try {
        platform::GregorianCalendar calendar(timeZone);
        // Both moments are turned into calendar days of the zone, then into zero-padded folders
        // such as 2026/01/05.
        for (const TimePoint when : {now, now - std::chrono::seconds(86'400)}) {
            const auto day = calendar.day(when);
            char relative[32];
            std::snprintf(relative, sizeof relative, "%04d/%02d/%02d", day.year, day.month, day.day);
            // Depth 0: files in subfolders of the day do not count.
            const auto found = newestFile(sessions / relative, 0, "jsonl");
            // Today's folder comes first, so it keeps a tie.
            if (found && (!best || found->modified > best->modified)) best = found;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return best;
}

std::optional<std::string> codexCwd(const fs::path& log) {
    const auto chunk = readPart(log, Part::head, codexHeadBytes);
    if (!chunk) return std::nullopt;
    const auto text = decodeCutUtf8(chunk->bytes, false);
    if (!text) return std::nullopt;
    const auto lines = nonEmptyLines(*text);
    if (lines.empty()) return std::nullopt;
    // Only the first non-empty line is tried. If it runs past the 16 KiB read, its JSON is
    // incomplete and the result is none.
    const auto first = parseObject(lines.front());
    if (!first) return std::nullopt;
    const json* payload = objectMember(*first, "payload");
    if (!payload) return std::nullopt;
    const json* cwd = stringMember(*payload, "cwd");
    if (!cwd) return std::nullopt;
    return cwd->get<std::string>();
}

std::optional<LimitReading> codexLimits(const fs::path& log) {
    const auto chunk = readPart(log, Part::tail, codexTailBytes);
    if (!chunk) return std::nullopt;
    const auto text = decodeCutUtf8(chunk->bytes, chunk->cutAtStart);
    if (!text) return std::nullopt;
    const auto lines = nonEmptyLines(*text);
    // Goes from the last line back and stops at the first usable reading. A line cut by the bound
    // or still being written fails to parse and is passed over.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // A cheap text test that spares parsing the lines that cannot hold a limit.
        if (line->find("\"rate_limits\"") == std::string_view::npos) continue;
        const auto object = parseObject(*line);
        if (!object) continue;
        const json* payload = objectMember(*object, "payload");
        // Once a payload object exists, limits at the top of the same line are not looked at.
        const json& holder = payload ? *payload : *object;
        const json* limits = objectMember(holder, "rate_limits");
        const json* primary = limits ? objectMember(*limits, "primary") : nullptr;
        const json* used = primary ? numberMember(*primary, "used_percent") : nullptr;
        // The used share is required, the reset time is not: a line without the share sends the
        // search to an earlier one.
        if (!used) continue;
        LimitReading reading;
        reading.percentLeft = percentLeft(used->get<double>());
        if (const json* resets = numberMember(*primary, "resets_at")) reading.resetsAt = unixDate(*resets);
        return reading;
    }
    return std::nullopt;
}

}  // namespace velmar::agents
