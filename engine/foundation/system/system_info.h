#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/system/app_logger.h"

namespace coravox {

// Facts about the host, read from /proc and /sys (and uname for the machine).
struct HostFacts {
    std::string kernelRelease;  // "6.1.0-18-amd64"
    std::optional<std::string> cpuModelName;  // /proc/cpuinfo "model name" (or "Model"/"Hardware")
    std::optional<std::string> hardwareModel;  // the board or product name
    std::int64_t activeProcessors = 0;
    std::int64_t processors = 0;
    std::uint64_t physicalMemoryBytes = 0;
    std::string machine;  // the kernel's machine name, "x86_64" or "aarch64"

    // Reads the facts below `root` (normally "/"), so that tests can stand up a
    // host of their own.
    static HostFacts read(const std::filesystem::path& root = "/");
};

// The host's description and the process's memory figures. Stateless; safe
// from any thread.
namespace SystemInfo {

// What this computer is, for the behaviour that depends on the kind of machine: the one
// place that answers "Apple silicon", "Intel Mac" and "macOS 15 or later".
struct Capabilities {
    bool isAppleSilicon = false;
    bool isIntelMac = false;
    // Met where the model layer has what that release brought the models (stateful
    // predictions, the newer operation sets); it does wherever it runs here.
    bool macOS15OrLater = true;

    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// This computer. A Linux host is neither an Apple silicon nor an Intel Mac, whatever its
// processor.
Capabilities hostCapabilities();

// The record every gate reads: the host's, unless a ScopedCapabilities stands in for it.
// Safe from any thread.
Capabilities capabilities();
inline bool isAppleSilicon() { return capabilities().isAppleSilicon; }
inline bool isIntelMac() { return capabilities().isIntelMac; }

// Makes capabilities() answer `record` for the object's life, then what it answered before
// (tests stand up other machines with it).
class ScopedCapabilities {
public:
    explicit ScopedCapabilities(Capabilities record);
    ~ScopedCapabilities();
    ScopedCapabilities(const ScopedCapabilities&) = delete;
    ScopedCapabilities& operator=(const ScopedCapabilities&) = delete;

private:
    std::optional<Capabilities> previous_;
};

// "x86_64", "arm64", or the compiler's name for other processors.
std::string_view buildArchitecture();

// "Linux <release>, arch=<build arch>, chip=<chip>, cores=<active>/<all>,
// mem=<memory>, rosetta=<true|false>". The chip is the processor's model name,
// else the hardware model, else "UnknownChip". Rosetta is true when an x86_64
// build runs on an arm64 kernel.
std::string summary();
std::string summary(const HostFacts& facts);

// Resident and peak resident memory of this process; none when unreadable.
std::optional<std::uint64_t> currentResidentMemoryBytes();
std::optional<std::uint64_t> peakResidentMemoryBytes();

// Writes "Host environment: " + summary() once per process, at info level,
// through the first logger it is given.
void logOnce(const AppLogger& logger);

}  // namespace SystemInfo

// A byte count as the platform's byte-count formatter shows memory: units of
// 1024, no decimals below a megabyte, one for megabytes, two from gigabytes,
// trailing zeros dropped ("16 GB", "15.54 GB", "512 bytes").
std::string formatMemoryByteCount(std::uint64_t bytes);

// Reports the host once per process.
class SystemInfoReporter {
public:
    static SystemInfoReporter& shared();
    void logOnce(const AppLogger& logger);

private:
    SystemInfoReporter() = default;
    std::mutex mutex_;
    bool didLog_ = false;
};

}  // namespace coravox
