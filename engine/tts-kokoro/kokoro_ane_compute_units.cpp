#include "engine/tts-kokoro/kokoro_ane_compute_units.h"

#include <mutex>

namespace coravox {

namespace {

using Units = platform::ml::ComputeUnits;

std::mutex& hostMutex() {
    static std::mutex mutex;
    return mutex;
}

// None while no override stands; Linux has no Apple version.
std::optional<KokoroAneHostSystem>& hostOverride() {
    static std::optional<KokoroAneHostSystem> record;
    return record;
}

KokoroAneComputeUnits uniform(Units units) {
    return {units, units, units, units, units, units, units};
}

KokoroAneComputeUnits aneWithTail(Units tail) {
    const Units ane = Units::cpuAndNeuralEngine;
    return {ane, ane, ane, ane, tail, ane, tail};
}

}  // namespace

KokoroAneHostSystem KokoroAneHostSystem::current() {
    std::lock_guard lock(hostMutex());
    if (hostOverride()) return *hostOverride();
#ifdef __APPLE__
    return {std::nullopt, true};
#else
    return {};
#endif
}

ScopedKokoroAneHostSystem::ScopedKokoroAneHostSystem(KokoroAneHostSystem record) {
    std::lock_guard lock(hostMutex());
    previous_ = hostOverride();
    hostOverride() = std::move(record);
}

ScopedKokoroAneHostSystem::~ScopedKokoroAneHostSystem() {
    std::lock_guard lock(hostMutex());
    hostOverride() = previous_;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::aneTailGpu() {
    static const KokoroAneComputeUnits units = aneWithTail(Units::cpuAndGPU);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::aneTailCpu() {
    static const KokoroAneComputeUnits units = aneWithTail(Units::cpuOnly);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::cpuAndGpu() {
    static const KokoroAneComputeUnits units = uniform(Units::cpuAndGPU);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::allAne() {
    static const KokoroAneComputeUnits units = uniform(Units::cpuAndNeuralEngine);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::cpuOnly() {
    static const KokoroAneComputeUnits units = uniform(Units::cpuOnly);
    return units;
}

KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits() {
    const KokoroAneHostSystem host = KokoroAneHostSystem::current();
    if (host.appleVersion && host.appleVersion->major >= 27) return aneTailCpu();
    return aneTailGpu();
}

KokoroAneComputeUnits KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset preset) {
    switch (preset) {
        case TtsComputeUnitPreset::default_: return defaultUnits();
        case TtsComputeUnitPreset::allAne: return allAne();
        case TtsComputeUnitPreset::cpuAndGpu: return cpuAndGpu();
        case TtsComputeUnitPreset::cpuOnly: return cpuOnly();
        case TtsComputeUnitPreset::aneTailGpu: return aneTailGpu();
    }
    return defaultUnits();
}

KokoroAneComputeUnits::Units KokoroAneComputeUnits::forStage(KokoroAneStage stage) const {
    switch (stage) {
        case KokoroAneStage::albert: return albert;
        case KokoroAneStage::postAlbert: return postAlbert;
        case KokoroAneStage::alignment: return alignment;
        case KokoroAneStage::prosody: return prosody;
        case KokoroAneStage::noise: return noise;
        case KokoroAneStage::vocoder: return vocoder;
        case KokoroAneStage::tail: return tail;
    }
    return albert;
}

}  // namespace coravox
