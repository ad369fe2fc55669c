#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// What the sound server tells of one of its sources (inputs).
struct PulseSource {
    std::uint32_t index = 0;
    std::string name;         // stable across restarts of the server
    std::string description;  // for people
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    bool isMonitor = false;   // the monitor of a sink, not something that records
    bool isHardware = false;  // backed by a sound card rather than a module's own making
    std::string bus;          // "usb", "pci", ... of a hardware source; empty when unknown
};

// Synchronous reads of the server's sources, each bounded by the connection's time-out; no
// value when the server does not answer (or has no such source).
std::optional<std::vector<PulseSource>> listPulseSources(PulseConnection& connection);
std::optional<PulseSource> pulseSourceByIndex(PulseConnection& connection, std::uint32_t index);
std::optional<PulseSource> pulseSourceByName(PulseConnection& connection, const std::string& name);
// The server's default source; an empty name when it has none.
std::optional<std::string> pulseDefaultSourceName(PulseConnection& connection);

}  // namespace platform
