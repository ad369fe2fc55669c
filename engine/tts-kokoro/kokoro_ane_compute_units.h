#pragma once

#include <optional>

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// An Apple operating-system release (macOS 26.5 is {26, 5, 0}).
struct KokoroAneAppleVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    friend bool operator==(const KokoroAneAppleVersion&, const KokoroAneAppleVersion&) = default;
};

// The operating-system facts the Kokoro defaults and advice depend on. A Linux host has no
// Apple version; tests stand up other systems with ScopedKokoroAneHostSystem.
struct KokoroAneHostSystem {
    std::optional<KokoroAneAppleVersion> appleVersion;
    bool isMacOS = false;

    // The record in force now: the host's, unless a ScopedKokoroAneHostSystem stands in for it.
    // Safe from any thread.
    static KokoroAneHostSystem current();

    friend bool operator==(const KokoroAneHostSystem&, const KokoroAneHostSystem&) = default;
};

// Makes KokoroAneHostSystem::current() answer `record` for the object's life, then what it
// answered before.
class ScopedKokoroAneHostSystem {
public:
    explicit ScopedKokoroAneHostSystem(KokoroAneHostSystem record);
    ~ScopedKokoroAneHostSystem();
    ScopedKokoroAneHostSystem(const ScopedKokoroAneHostSystem&) = delete;
    ScopedKokoroAneHostSystem& operator=(const ScopedKokoroAneHostSystem&) = delete;

private:
    std::optional<KokoroAneHostSystem> previous_;
};

// Which processors each of the seven legacy stages runs on.
struct KokoroAneComputeUnits {
    using Units = platform::ml::ComputeUnits;

    Units albert = Units::cpuAndNeuralEngine;
    Units postAlbert = Units::cpuAndNeuralEngine;
    Units alignment = Units::cpuAndNeuralEngine;
    Units prosody = Units::cpuAndNeuralEngine;
    Units noise = Units::cpuAndGPU;
    Units vocoder = Units::cpuAndNeuralEngine;
    Units tail = Units::cpuAndGPU;

    // Noise and tail on the GPU, the rest on the Neural Engine.
    static const KokoroAneComputeUnits& aneTailGpu();
    // Noise and tail on the CPU, the rest on the Neural Engine.
    static const KokoroAneComputeUnits& aneTailCpu();
    static const KokoroAneComputeUnits& cpuAndGpu();
    static const KokoroAneComputeUnits& allAne();
    static const KokoroAneComputeUnits& cpuOnly();
    // Computed on every call from KokoroAneHostSystem::current(): aneTailCpu from Apple major
    // version 27 on, aneTailGpu below it and without an Apple version.
    static KokoroAneComputeUnits defaultUnits();
    // default_ → defaultUnits(); every other preset to the preset of its name.
    static KokoroAneComputeUnits fromPreset(TtsComputeUnitPreset preset);

    // The units of one stage.
    Units forStage(KokoroAneStage stage) const;

    friend bool operator==(const KokoroAneComputeUnits&, const KokoroAneComputeUnits&) = default;
};

}  // namespace coravox
