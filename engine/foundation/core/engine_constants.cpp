/*
 * Builds the engine's default audio converter and mel spectrogram from shared constants. Both
 * factories return a new object by value, so callers share the settings but not an instance.
 */
#include "engine/foundation/core/engine_constants.h"

#include "engine/foundation/audio/audio_converter.h"

namespace coravox::defaults {

coravox::AudioConverter makeAudioConverter() { return coravox::AudioConverter(std::nullopt, AudioConverter::debug); }

coravox::AudioMelSpectrogram makeMelSpectrogram() {
    // The arguments are matched by position, so a change in the constructor's parameter order must
    // be carried over here.
    return coravox::AudioMelSpectrogram(MelSpectrogram::sampleRate, MelSpectrogram::nMels, MelSpectrogram::nFFT,
                                        MelSpectrogram::hopLength, MelSpectrogram::winLength, MelSpectrogram::preemph,
                                        MelSpectrogram::padTo, MelSpectrogram::logFloor, MelSpectrogram::logFloorMode,
                                        MelSpectrogram::windowPeriodic);
}

}  // namespace coravox::defaults
