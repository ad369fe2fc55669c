/*
 * Checks the routing of the seven Kokoro stages for each preset, field by field and through
 * forStage, and then how presets resolve under different host releases. Releases are simulated
 * with ScopedKokoroAneHostSystem, one per table row, so the override of a row ends before the next
 * row begins. The last checks need a host without an Apple version and no override left over.
 */
#include "engine/tts-kokoro/kokoro_ane_compute_units.h"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using Units = platform::ml::ComputeUnits;
constexpr Units kAne = Units::cpuAndNeuralEngine;
constexpr Units kGpu = Units::cpuAndGPU;
constexpr Units kCpu = Units::cpuOnly;

// Lists the fields in the order of the KokoroAneStage values, since the test below compares this
// array with one indexed by the numeric value of the stage. The two orders must stay the same.
std::array<Units, 7> stagesOf(const KokoroAneComputeUnits& units) {
    return {units.albert, units.postAlbert, units.alignment, units.prosody, units.noise, units.vocoder, units.tail};
}

TEST(KokoroAneComputeUnitsTest, PresetsRouteEachStage) {
    struct Case {
        std::string name;
        // A reference is enough: each preset function returns a static object that lives until the
        // program ends.
        const KokoroAneComputeUnits& units;
        std::array<Units, 7> stages;
    };
    const Case cases[] = {
        {"aneTailGpu", KokoroAneComputeUnits::aneTailGpu(), {kAne, kAne, kAne, kAne, kGpu, kAne, kGpu}},
        {"aneTailCpu", KokoroAneComputeUnits::aneTailCpu(), {kAne, kAne, kAne, kAne, kCpu, kAne, kCpu}},
        {"cpuAndGpu", KokoroAneComputeUnits::cpuAndGpu(), {kGpu, kGpu, kGpu, kGpu, kGpu, kGpu, kGpu}},
        {"allAne", KokoroAneComputeUnits::allAne(), {kAne, kAne, kAne, kAne, kAne, kAne, kAne}},
        {"cpuOnly", KokoroAneComputeUnits::cpuOnly(), {kCpu, kCpu, kCpu, kCpu, kCpu, kCpu, kCpu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stagesOf(c.units), c.stages);
        std::array<Units, 7> viaStage{};
        for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
            // The cast needs the stages to be numbered 0 to 6. An entry that no stage fills would
            // keep the zero value of Units from the braces above.
            viaStage[static_cast<std::size_t>(stage)] = c.units.forStage(stage);
        }
        EXPECT_EQ(viaStage, c.stages);
    }
    // The presets are made once and shared.
    EXPECT_EQ(&KokoroAneComputeUnits::aneTailGpu(), &KokoroAneComputeUnits::aneTailGpu());
}

TEST(KokoroAneComputeUnitsTest, EqualityComparesAllSevenFields) {
    const KokoroAneComputeUnits base = KokoroAneComputeUnits::aneTailGpu();
    EXPECT_EQ(base, KokoroAneComputeUnits::aneTailGpu());
    // Pointers to members let one loop change each field in turn. A new field in the struct has to
    // be added here and in stagesOf by hand.
    Units KokoroAneComputeUnits::*fields[] = {
        &KokoroAneComputeUnits::albert, &KokoroAneComputeUnits::postAlbert, &KokoroAneComputeUnits::alignment,
        &KokoroAneComputeUnits::prosody, &KokoroAneComputeUnits::noise, &KokoroAneComputeUnits::vocoder,
        &KokoroAneComputeUnits::tail};
    for (auto field : fields) {
        KokoroAneComputeUnits changed = base;
        // Units::all occurs in no field of aneTailGpu, so each assignment is a real change and
        // exactly one field differs from base.
        changed.*field = Units::all;
        EXPECT_NE(changed, base);
    }
}

TEST(KokoroAneComputeUnitsTest, PresetMappingReadsTheHostOnEveryCall) {
    struct Case {
        std::string name;
        std::optional<KokoroAneAppleVersion> version;
        TtsComputeUnitPreset preset;
        // The expected values are the shared presets, while fromPreset returns a copy; the
        // comparison is by value.
        const KokoroAneComputeUnits& expected;
    };
    const std::optional<KokoroAneAppleVersion> none;
    // The rows for 26.5 and 27.0 sit on both sides of the switch in defaultUnits(). Those for
    // allAne and aneTailGpu on 27 show that a preset named outright ignores the release.
    const Case cases[] = {
        {"default on 26.5", KokoroAneAppleVersion{26, 5, 0}, TtsComputeUnitPreset::default_,
         KokoroAneComputeUnits::aneTailGpu()},
        {"default on 27.0", KokoroAneAppleVersion{27, 0, 0}, TtsComputeUnitPreset::default_,
         KokoroAneComputeUnits::aneTailCpu()},
        {"default on 28.1", KokoroAneAppleVersion{28, 1, 0}, TtsComputeUnitPreset::default_,
         KokoroAneComputeUnits::aneTailCpu()},
        {"default on Linux", none, TtsComputeUnitPreset::default_, KokoroAneComputeUnits::aneTailGpu()},
        {"allAne on 27", KokoroAneAppleVersion{27, 0, 0}, TtsComputeUnitPreset::allAne, KokoroAneComputeUnits::allAne()},
        {"cpuAndGpu", none, TtsComputeUnitPreset::cpuAndGpu, KokoroAneComputeUnits::cpuAndGpu()},
        {"cpuOnly", none, TtsComputeUnitPreset::cpuOnly, KokoroAneComputeUnits::cpuOnly()},
        {"aneTailGpu on 27", KokoroAneAppleVersion{27, 0, 0}, TtsComputeUnitPreset::aneTailGpu,
         KokoroAneComputeUnits::aneTailGpu()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row and destroyed at the end of the pass, which puts the earlier state
        // back. A row with a version counts as macOS, one without it stands for Linux.
        ScopedKokoroAneHostSystem host({c.version, c.version.has_value()});
        EXPECT_EQ(KokoroAneComputeUnits::fromPreset(c.preset), c.expected);
    }
    // Without an override the host is this Linux machine.
    EXPECT_EQ(KokoroAneHostSystem::current(), KokoroAneHostSystem{});
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(), KokoroAneComputeUnits::aneTailGpu());
}

}  // namespace
}  // namespace coravox
