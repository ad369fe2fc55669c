/*
 * Gathers facts about a Linux host from small text files below a root directory and turns them
 * into one descriptive line. HostFacts::read feeds the parsing helpers, and SystemInfo::summary
 * formats the result, with memory sizes scaled by formatMemoryByteCount. Separately, a
 * mutex-guarded override lets a scope replace the capabilities that callers see. The reporter logs
 * the summary at most once per process.
 */
#include "engine/foundation/system/system_info.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include <utility>

#include "platform/text/text.h"

namespace coravox {

namespace {

// Streams to the end instead of asking for the size first, since files in /proc report a size of
// 0. A file that cannot be opened gives nullopt, while an empty one gives an empty string.
std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string_view text) { return platform::text::trimmingWhitespaceAndNewlines(text); }

// The value of the first "key : value" line whose key is one of `keys`.
std::optional<std::string> fieldValue(const std::string& text, std::initializer_list<std::string_view> keys) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at the first colon keeps later ones in the value.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(line).substr(0, colon));
        // The order of lines in the text decides the winner, not the order of `keys`.
        for (std::string_view wanted : keys) {
            if (key == wanted) {
                std::string value = trimmed(std::string_view(line).substr(colon + 1));
                // A matching line with an empty value does not end the search, so a later one can
                // still answer.
                if (!value.empty()) return value;
            }
        }
    }
    return std::nullopt;
}

// Counts the processors of a CPU list such as "0-3,6,8-9".
std::int64_t countCpuList(const std::string& list) {
    std::int64_t count = 0;
    std::istringstream parts(trimmed(list));
    std::string part;
    while (std::getline(parts, part, ',')) {
        if (part.empty()) continue;
        const auto dash = part.find('-');
        try {
            if (dash == std::string::npos) {
                // Parsed only for the exception it throws on text that is no number.
                std::stoll(part);
                ++count;
            } else {
                const long long first = std::stoll(part.substr(0, dash));
                const long long last = std::stoll(part.substr(dash + 1));
                // Both ends are included, so "0-3" adds 4, and "0-3,6,8-9" comes to 4 + 1 + 2 = 7.
                // A reversed range adds nothing.
                if (last >= first) count += last - first + 1;
            }
        } catch (const std::exception&) {
            // One malformed part voids the whole list; 0 is what HostFacts::read takes as "not
            // known".
            return 0;
        }
    }
    return count;
}

std::optional<std::uint64_t> kilobytesField(const std::filesystem::path& path, std::string_view key) {
    auto text = readText(path);
    if (!text) return std::nullopt;
    auto value = fieldValue(*text, {key});
    if (!value) return std::nullopt;
    try {
        // stoull stops at the first character that is no digit, so the " kB" suffix needs no
        // stripping: "16314916 kB" gives 16314916 × 1024 bytes.
        return static_cast<std::uint64_t>(std::stoull(*value)) * 1024;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string formatted(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Zeros are dropped only after a decimal point: "16.00" becomes "16", while "100" must not
    // shrink to "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace

// Each source is optional: a file that is absent leaves its field at the default, so the result
// may be partly filled.
HostFacts HostFacts::read(const std::filesystem::path& root) {
    HostFacts facts;
    const std::filesystem::path proc = root / "proc";
    const std::filesystem::path sys = root / "sys";
    if (auto release = readText(proc / "sys/kernel/osrelease")) facts.kernelRelease = trimmed(*release);
    if (auto cpuinfo = readText(proc / "cpuinfo")) {
        facts.cpuModelName = fieldValue(*cpuinfo, {"model name", "Model", "Hardware"});
    }
    // Tried in order, the device tree before the DMI product name; the first non-empty value wins.
    for (const char* candidate : {"firmware/devicetree/base/model", "devices/virtual/dmi/id/product_name"}) {
        if (auto model = readText(sys / candidate)) {
            // Device tree strings end in a NUL byte, which trimming whitespace would not be sure
            // to remove. Without a NUL, find gives npos and the whole text is kept.
            std::string value = trimmed(model->substr(0, model->find('\0')));
            if (!value.empty()) {
                facts.hardwareModel = value;
                break;
            }
        }
    }
    if (auto online = readText(sys / "devices/system/cpu/online")) facts.activeProcessors = countCpuList(*online);
    if (auto present = readText(sys / "devices/system/cpu/present")) facts.processors = countCpuList(*present);
    if (auto memory = kilobytesField(proc / "meminfo", "MemTotal")) facts.physicalMemoryBytes = *memory;
    // Only the real root may ask the running kernel. Under another root these calls would mix this
    // machine's facts into the host described there, so the machine name comes from a file
    // instead.
    if (root == "/") {
        struct utsname names {};
        if (uname(&names) == 0) {
            facts.machine = names.machine;
            if (facts.kernelRelease.empty()) facts.kernelRelease = names.release;
        }
        // 0 means the list was absent or unreadable as numbers, and only then is sysconf asked.
        if (facts.activeProcessors == 0) facts.activeProcessors = sysconf(_SC_NPROCESSORS_ONLN);
        if (facts.processors == 0) facts.processors = sysconf(_SC_NPROCESSORS_CONF);
    } else if (auto machine = readText(proc / "sys/kernel/arch")) {
        facts.machine = trimmed(*machine);
    }
    return facts;
}

std::string formatMemoryByteCount(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so `unit` always stays a valid index.
    while (unit + 1 < std::size(units) && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    // A value that rounds up to 1024 shows in the next unit.
    const double scale = std::pow(10.0, decimals);
    // One byte short of 1 GB is 1023.999… MB, which would print as "1024 MB" at one decimal.
    // Dividing once more makes it "1 GB".
    if (unit + 1 < std::size(units) && std::round(value * scale) / scale >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    // Worked out again because the step above may have moved to a unit with other decimals.
    const int shown = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    return formatted(value, shown) + " " + units[unit];
}

namespace SystemInfo {

namespace {

// Guards capabilityOverride, which the whole process shares; an empty override means the host's
// own record applies.
std::mutex overrideMutex;
std::optional<Capabilities> capabilityOverride;

}  // namespace

Capabilities hostCapabilities() {
    // No Mac runs this build: the processor alone makes no Intel Mac and no Apple silicon.
    return Capabilities{.isAppleSilicon = false, .isIntelMac = false, .macOS15OrLater = true};
}

Capabilities capabilities() {
    std::lock_guard lock(overrideMutex);
    return capabilityOverride.value_or(hostCapabilities());
}

ScopedCapabilities::ScopedCapabilities(Capabilities record) {
    std::lock_guard lock(overrideMutex);
    // Saves whatever was in force, be it an outer scope's record or none. Nested scopes must
    // therefore end in reverse order, or a stale record would come back.
    previous_ = std::exchange(capabilityOverride, record);
}

ScopedCapabilities::~ScopedCapabilities() {
    std::lock_guard lock(overrideMutex);
    capabilityOverride = previous_;
}

// Fixed at compile time, so it names the build and not the kernel. ARM is "arm64" here while uname
// says "aarch64", which is why summary accepts both spellings for the machine.
std::string_view buildArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__riscv)
    return "riscv64";
#else
    return "unknown";
#endif
}

std::string summary(const HostFacts& facts) {
    const std::string chip = facts.cpuModelName.value_or(facts.hardwareModel.value_or("UnknownChip"));
    const bool rosetta =
        buildArchitecture() == "x86_64" && (facts.machine == "aarch64" || facts.machine == "arm64");
    return "Linux " + facts.kernelRelease + ", arch=" + std::string(buildArchitecture()) + ", chip=" + chip +
           ", cores=" + std::to_string(facts.activeProcessors) + "/" + std::to_string(facts.processors) +
           ", mem=" + formatMemoryByteCount(facts.physicalMemoryBytes) + ", rosetta=" + (rosetta ? "true" : "false");
}

// Reads the files afresh on each call.
std::string summary() { return summary(HostFacts::read()); }

std::optional<std::uint64_t> currentResidentMemoryBytes() { return kilobytesField("/proc/self/status", "VmRSS"); }

std::optional<std::uint64_t> peakResidentMemoryBytes() { return kilobytesField("/proc/self/status", "VmHWM"); }

void logOnce(const AppLogger& logger) { SystemInfoReporter::shared().logOnce(logger); }

}  // namespace SystemInfo

SystemInfoReporter& SystemInfoReporter::shared() {
    // A function-local static is built once even when several threads arrive together, so all
    // callers share one didLog_.
    static SystemInfoReporter instance;
    return instance;
}

void SystemInfoReporter::logOnce(const AppLogger& logger) {
    {
        std::lock_guard lock(mutex_);
        if (didLog_) return;
        // Set before the line is written, and the lock is released before the files are read and
        // the logger runs. A second caller thus returns at once, possibly before the line has
        // appeared.
        didLog_ = true;
    }
    logger.info("Host environment: " + SystemInfo::summary());
}

}  // namespace coravox
