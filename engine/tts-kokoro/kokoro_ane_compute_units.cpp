/*
 * Decides which processors each Kokoro stage runs on, from a named preset or from the release of
 * the host system. The host record comes from one process-wide override if a
 * ScopedKokoroAneHostSystem has set it, and is otherwise empty; one mutex guards each access to
 * it. Fixed presets are built on first use and handed out by reference, while the default is
 * worked out anew on each call, so it follows a change of the override.
 */
#include "engine/tts-kokoro/kokoro_ane_compute_units.h"

#include <mutex>

namespace coravox {

namespace {

using Units = platform::ml::ComputeUnits;

// A function-local static is built on first use, so the lock also works when called during the
// static initialisation of another source file.
std::mutex& kokoroHostMutex() {
    static std::mutex mutex;
    return mutex;
}

// None while no override stands; Linux has no Apple version.
std::optional<KokoroAneHostSystem>& kokoroHostOverride() {
    static std::optional<KokoroAneHostSystem> record;
    return record;
}

KokoroAneComputeUnits uniformUnits(Units units) {
    // Filled by position: the seven values follow the declaration order of the fields in
    // KokoroAneComputeUnits. Here the order is harmless, but aneWithTail depends on it.
    return {units, units, units, units, units, units, units};
}

KokoroAneComputeUnits aneWithTail(Units tail) {
    const Units ane = Units::cpuAndNeuralEngine;
    // Positions five and seven are noise and tail. Reordering the fields in the struct would
    // silently send other stages to the tail units.
    return {ane, ane, ane, ane, tail, ane, tail};
}

}  // namespace

KokoroAneHostSystem KokoroAneHostSystem::current() {
    std::lock_guard lock(kokoroHostMutex());
    // Copied out while the lock is held, so the caller's record stays valid when the override
    // changes later.
    if (kokoroHostOverride()) return *kokoroHostOverride();
    // This host is no Apple system: no release number, no advice.
    return {};
}

ScopedKokoroAneHostSystem::ScopedKokoroAneHostSystem(KokoroAneHostSystem record) {
    std::lock_guard lock(kokoroHostMutex());
    // Saving the earlier override lets these objects nest. They must end in reverse order of
    // creation; otherwise an older object would put back a record that a newer one still replaces.
    previous_ = kokoroHostOverride();
    kokoroHostOverride() = std::move(record);
}

ScopedKokoroAneHostSystem::~ScopedKokoroAneHostSystem() {
    std::lock_guard lock(kokoroHostMutex());
    kokoroHostOverride() = previous_;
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
    static const KokoroAneComputeUnits units = uniformUnits(Units::cpuAndGPU);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::allAne() {
    static const KokoroAneComputeUnits units = uniformUnits(Units::cpuAndNeuralEngine);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::cpuOnly() {
    static const KokoroAneComputeUnits units = uniformUnits(Units::cpuOnly);
    return units;
}

KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits() {
    const KokoroAneHostSystem host = KokoroAneHostSystem::current();
    // Only the major number counts: 26.5 gives aneTailGpu, 27.0 and 28.1 give aneTailCpu. A host
    // without an Apple version falls through to aneTailGpu.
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
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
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
