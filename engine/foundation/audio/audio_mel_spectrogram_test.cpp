/*
 * Checks the log-mel extractor from three sides: the layout and number of frames, exact equality
 * between runs that must agree, and closeness to values worked out here in double precision. The
 * helpers feed one another: an extractor with common settings supplies its own window and filter
 * bank, and a naive DFT turns these into the expected value of one band in one frame. The bank is
 * in turn checked against a second one built from the mel formulas. Signals are generated, so no
 * test needs an audio file.
 */
#include "engine/foundation/audio/audio_mel_spectrogram.h"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_config.h"
#include "platform/audio/testing/test_audio.h"

namespace coravox {
namespace {

using Mode = AudioMelSpectrogram::PaddingMode;
using Floor = AudioMelSpectrogram::LogFloorMode;

// 2 to the power −24. Silence then gives ln(2^−24) = −24 × 0.693147 ≈ −16.6355 in every band.
constexpr float floor24 = 5.9604645e-8f;

// At 16 kHz the 400-sample window lasts 25 ms and the hop of 160 samples 10 ms. The window is
// shorter than the 512-sample DFT frame, so centring it leaves (512 − 400) ÷ 2 = 56 zeros on each
// side; several expected values below depend on that 56.
AudioMelSpectrogram standard(std::int64_t padTo = 1, float preemph = 0.97f) {
    return AudioMelSpectrogram(16000, 128, 512, 160, 400, preemph, padTo, floor24, Floor::additive, false);
}

// The value of band m of frame t in either layout.
float at(const AudioMelSpectrogram::FlatResult& r, std::int64_t nMels, std::int64_t t, std::int64_t m, bool melMajor) {
    // The mel-major stride is numFrames, which includes the padded frames, and not melLength. With
    // 101 computed and 104 stored frames, band 1 starts at index 104.
    return melMajor ? r.mel[m * r.numFrames + t] : r.mel[t * nMels + m];
}

// Centre padding adds 256 samples at each end, so the count is samples ÷ 160 + 1, rounded down:
// 16000 gives 101. Pre-padded input counts (samples − 512) ÷ 160 + 1: 15488 ÷ 160 = 96.8 gives 96
// + 1 = 97. For 500 samples, −12 ÷ 160 truncates to 0, which still leaves one frame.
TEST(AudioMelSpectrogramTest, FrameCountsForBothPaddingModes) {
    auto mel = standard();
    struct Case {
        std::size_t samples;
        Mode mode;
        std::int64_t frames;
    };
    const std::vector<Case> cases = {
        {16000, Mode::center, 101}, {16000, Mode::prePadded, 97},
        {512, Mode::prePadded, 1},  {500, Mode::prePadded, 1},  // a little short of nFFT still counts
        {160, Mode::center, 2},     {1, Mode::center, 1},
    };
    for (const auto& c : cases) {
        const std::vector<float> audio = platform::testaudio::noise(c.samples);
        const auto result = mel.computeFlatTransposed(audio, 0, c.mode, std::nullopt);
        EXPECT_EQ(result.melLength, c.frames) << c.samples;
        EXPECT_EQ(result.numFrames, c.frames) << c.samples;
        EXPECT_EQ(result.mel.size(), static_cast<std::size_t>(128 * c.frames)) << c.samples;
        // The public count must agree with what the computation delivers, so that a caller can
        // work out the frames beforehand.
        EXPECT_EQ(mel.frameCount(static_cast<std::int64_t>(c.samples), c.mode), c.frames);
    }
    EXPECT_EQ(mel.computeFlat(platform::testaudio::noise(16000), 0).melLength, 101);
}

// 101 frames round up to 13 × 8 = 104, leaving frames 101 to 103 as padding. Frame 100 must differ
// from 0 in every band, which shows that the zeros start right after the last computed frame.
TEST(AudioMelSpectrogramTest, PaddedFramesStayZeroInBothLayouts) {
    auto mel = standard(8);
    EXPECT_EQ(mel.padTo(), 8);
    EXPECT_EQ(standard(0).padTo(), 1);
    const auto audio = platform::testaudio::noise(16000);
    for (bool melMajor : {false, true}) {
        SCOPED_TRACE(melMajor ? "mel-major" : "frame-major");
        const auto r = melMajor ? mel.computeFlat(audio, 0) : mel.computeFlatTransposed(audio, 0);
        ASSERT_EQ(r.melLength, 101);
        ASSERT_EQ(r.numFrames, 104);
        ASSERT_EQ(r.mel.size(), 128u * 104u);
        for (std::int64_t m = 0; m < 128; ++m) {
            EXPECT_NE(at(r, 128, 100, m, melMajor), 0.0f) << m;
            for (std::int64_t t = 101; t < 104; ++t) ASSERT_EQ(at(r, 128, t, m, melMajor), 0.0f) << t << " " << m;
        }
    }
}

// Without frames the result is still one frame of 128 zeros, and melLength 0 is what marks it as
// holding no data. The padding multiple of 8 is not applied here: numFrames is 1. An expected
// count of 0 has the same effect even though 100 samples are given.
TEST(AudioMelSpectrogramTest, EmptyOrFramelessInput) {
    auto mel = standard(8);
    for (const auto& r : {mel.computeFlat({}, 0), mel.computeFlatTransposed({}, 0),
                          mel.computeFlatTransposed(platform::testaudio::noise(100), 0, Mode::center, 0)}) {
        EXPECT_EQ(r.mel, std::vector<float>(128, 0.0f));
        EXPECT_EQ(r.melLength, 0);
        EXPECT_EQ(r.numFrames, 1);
    }
    EXPECT_TRUE(mel.compute({}).mel.empty());
}

// 4000 samples give 26 frames, padded to 28, so the comparison covers padded frames too. Equality
// is exact because the layout may change where a value is stored but not how it is computed.
TEST(AudioMelSpectrogramTest, LayoutsAreTransposesOfEachOther) {
    auto mel = standard(4);
    const auto audio = platform::testaudio::noise(4000);
    const auto flat = mel.computeFlat(audio, 0.3f);
    const auto transposed = mel.computeFlatTransposed(audio, 0.3f);
    ASSERT_EQ(flat.numFrames, transposed.numFrames);
    for (std::int64_t t = 0; t < flat.numFrames; ++t) {
        for (std::int64_t m = 0; m < 128; ++m) ASSERT_EQ(at(flat, 128, t, m, true), at(transposed, 128, t, m, false));
    }
}

TEST(AudioMelSpectrogramTest, PreEmphasisStartsFromTheLastSampleOfThePreviousChunk) {
    const auto audio = platform::testaudio::noise(3200);
    // The same signal emphasised by hand and fed to an extractor without pre-emphasis.
    std::vector<float> emphasised(audio.size());
    // Halving is exact in binary floating point, so 0.485f is the very float that 0.97f × 0.5f
    // gives, and the two results can be compared bit for bit further down.
    emphasised[0] = audio[0] - 0.485f;  // lastAudioSample 0.5 × 0.97
    for (std::size_t i = 1; i < audio.size(); ++i) emphasised[i] = audio[i] - 0.97f * audio[i - 1];
    auto withPreemph = standard(1, 0.97f);
    auto without = standard(1, 0.0f);
    const auto a = withPreemph.computeFlatTransposed(audio, 0.5f);
    const auto b = without.computeFlatTransposed(emphasised, 123.0f);  // ignored without pre-emphasis
    EXPECT_EQ(a.mel, b.mel);
    // Only the first emphasised sample depends on the previous chunk's last one, so this
    // difference comes from that sample alone.
    EXPECT_NE(withPreemph.computeFlatTransposed(audio, 0.0f).mel, a.mel) << "the last sample must matter";
}

TEST(AudioMelSpectrogramTest, ExpectedFramesBeyondTheSignal) {
    auto mel = standard();
    const auto audio = platform::testaudio::noise(1600);  // 11 counted frames, padded signal of 2112
    // In the padded signal the audio occupies 256 to 1855. The window of frame 11 covers 1816 to
    // 2215 and so still takes in the last 40 samples, while the five frames beyond the counted 11
    // exist only because 16 are asked for.
    const auto r = mel.computeFlatTransposed(audio, 0, Mode::center, 16);
    ASSERT_EQ(r.melLength, 16);
    const float silence = std::log(floor24);
    // Frame 11 starts at 11 × 160 + 56 = 1816: a partial window still holds audio.
    EXPECT_GT(r.mel[11 * 128 + 64], silence + 1.0f);
    // Frame 13 starts at 2136, past the signal's end: the floor in every band.
    for (std::int64_t t = 13; t < 16; ++t) {
        for (std::int64_t m = 0; m < 128; ++m) ASSERT_FLOAT_EQ(r.mel[t * 128 + m], silence);
    }
}

TEST(AudioMelSpectrogramTest, LogFloorsOfSilence) {
    const std::vector<float> silence(4000, 0.0f);
    AudioMelSpectrogram additive(16000, 128, 512, 160, 400, 0.97f, 1, floor24, Floor::additive, false);
    AudioMelSpectrogram clamped(16000, 128, 512, 160, 400, 0.0f, 1, 1e-10f, Floor::clamped, true);
    for (float v : additive.computeFlatTransposed(silence, 0).mel) ASSERT_NEAR(v, -16.635532f, 1e-5);
    for (float v : clamped.computeFlatTransposed(silence, 0).mel) ASSERT_NEAR(v, -23.025851f, 1e-5);
}

TEST(AudioMelSpectrogramTest, HannWindows) {
    // The getter returns a reference into a temporary extractor, so plain auto has to copy the
    // window; auto& would dangle after this statement. The symmetric form spans 399 steps: both
    // ends are 0 and the peak falls between samples 199 and 200.
    const auto symmetric = standard().getHannWindow();
    ASSERT_EQ(symmetric.size(), 400u);
    EXPECT_EQ(symmetric[0], 0.0f);
    EXPECT_NEAR(symmetric[399], 0.0f, 1e-6);
    EXPECT_NEAR(symmetric[199], symmetric[200], 1e-6);
    EXPECT_GT(symmetric[199], 0.9999f);
    // The periodic form divides by 400 instead, which puts the peak exactly on sample 200 and
    // makes sample 399 mirror sample 1 rather than sample 0.
    const auto periodic = AudioMelSpectrogram(16000, 128, 512, 160, 400, 0, 1, 1e-10f, Floor::clamped, true)
                              .getHannWindow();
    EXPECT_EQ(periodic[0], 0.0f);
    EXPECT_NEAR(periodic[200], 1.0f, 1e-6);
    EXPECT_NEAR(periodic[399], periodic[1], 1e-6);
}

// Slaney's mel scale and area-normalised bank in double precision, written
// from the formulas, to check the single-precision bank against.
std::vector<std::vector<double>> referenceBank(int sampleRate, int nFFT, int nMels) {
    // The scale is linear up to 1000 Hz, which is 15 mel, and logarithmic above, with 27 mel for
    // each factor of 6.4. So 6400 Hz is 15 + 27 = 42 mel, and 8000 Hz about 45.25.
    auto toMel = [](double f) { return f < 1000 ? f * 3 / 200 : 15 + std::log(f / 1000) * 27 / std::log(6.4); };
    auto toHz = [](double m) { return m < 15 ? m * 200 / 3 : 1000 * std::exp((m - 15) * std::log(6.4) / 27); };
    std::vector<double> hz(nMels + 2);
    // The nMels + 2 edges are evenly spaced in mel from 0 to half the sample rate. Band m rises
    // from edge m to edge m + 1 and falls to edge m + 2, so neighbouring triangles overlap by
    // half.
    for (int i = 0; i < nMels + 2; ++i) hz[i] = toHz(i * toMel(sampleRate / 2.0) / (nMels + 1));
    std::vector<std::vector<double>> bank(nMels, std::vector<double>(nFFT / 2 + 1, 0.0));
    for (int m = 0; m < nMels; ++m) {
        for (int k = 0; k <= nFFT / 2; ++k) {
            const double f = static_cast<double>(k) * sampleRate / nFFT;
            const double rise = (f - hz[m]) / (hz[m + 1] - hz[m]);
            const double fall = (hz[m + 2] - f) / (hz[m + 2] - hz[m + 1]);
            // The smaller of the two slopes is a triangle of height 1, and the outer maximum cuts
            // it to 0 outside its edges. A triangle of height 2 ÷ width has area 1 in hertz.
            bank[m][k] = std::max(0.0, std::min(rise, fall)) * 2 / (hz[m + 2] - hz[m]);
        }
    }
    return bank;
}

TEST(AudioMelSpectrogramTest, FilterBankIsSlaneyNormalised) {
    const auto bank = standard().getFilterbank();
    ASSERT_EQ(bank.size(), 128u);
    const auto reference = referenceBank(16000, 512, 128);
    for (std::size_t m = 0; m < 128; ++m) {
        ASSERT_EQ(bank[m].size(), 257u);
        double sum = 0;
        for (std::size_t k = 0; k < 257; ++k) {
            // The tolerance is 1e−4 plus a tenth of the reference weight.
            ASSERT_NEAR(bank[m][k], reference[m][k], 1e-4 * (1 + reference[m][k] * 1e3)) << m << " " << k;
            ASSERT_GE(bank[m][k], 0.0f);
            sum += bank[m][k];
        }
        // Unit area in hertz: wide triangles sum to about nFFT ÷ sampleRate.
        if (m >= 80) {  // at least four bins wide
            // Bins lie 16000 ÷ 512 = 31.25 Hz apart, so a unit area sampled at them sums to about
            // 1 ÷ 31.25 = 0.032. Narrow low bands meet too few bins for the sum to come close.
            EXPECT_NEAR(sum, 0.032, 0.032 * 0.05) << "band " << m;
        }
    }
    // Another configuration keeps the same rule.
    const auto wide = AudioMelSpectrogram(24000, 100, 1024, 256, 1024, 0, 1, 1e-5f, Floor::clamped, true).getFilterbank();
    double sum = 0;
    for (float w : wide[80]) sum += w;
    EXPECT_NEAR(sum, 1024.0 / 24000.0, 1024.0 / 24000.0 * 0.05);
}

// The log-mel value of band m for one frame computed from the definition:
// window centred in the DFT frame, naive DFT in double precision.
double referenceValue(const std::vector<float>& padded, std::size_t start, const std::vector<float>& window,
                      const std::vector<float>& bankRow, std::size_t nFFT, float floor) {
    // Samples past the end of the signal stay 0, so a frame that overruns it is computed as if
    // silence followed.
    std::vector<double> frame(nFFT, 0.0);
    const std::size_t offset = (nFFT - window.size()) / 2;
    for (std::size_t i = 0; i < window.size() && start + offset + i < padded.size(); ++i) {
        frame[offset + i] = padded[start + offset + i] * window[i];
    }
    double energy = 0;
    for (std::size_t k = 0; k <= nFFT / 2; ++k) {
        std::complex<double> bin;
        // Taking k × t modulo nFFT keeps the angle within one turn. The result is the same because
        // the exponential repeats every nFFT steps, and the small angle keeps its precision.
        for (std::size_t t = 0; t < nFFT; ++t) bin += frame[t] * std::polar(1.0, -2 * M_PI * double(k * t % nFFT) / nFFT);
        energy += bankRow[k] * std::norm(bin);
    }
    // This is the additive floor only, so the function fits extractors made by standard() and not
    // the clamped mode.
    return std::log(energy + floor);
}

TEST(AudioMelSpectrogramTest, ValuesMatchTheDefinitionAndATonePeaksInItsBand) {
    auto mel = standard(1, 0.0f);
    const auto audio = platform::testaudio::tone(1000, 16000, 3200, 0.5f);
    const auto r = mel.computeFlatTransposed(audio, 0);
    // Centre padding rebuilt by hand, with 256 zeros on each side. The 3200 samples give 21
    // frames, and the last one, t = 20, starts at 3200 and ends exactly at the padded length of
    // 3712.
    std::vector<float> padded(256, 0.0f);
    padded.insert(padded.end(), audio.begin(), audio.end());
    padded.resize(padded.size() + 256, 0.0f);
    for (std::int64_t t : {std::int64_t{0}, std::int64_t{7}, r.melLength - 1}) {
        for (std::int64_t m : {0, 20, 45, 90, 127}) {
            const double expected = referenceValue(padded, t * 160, mel.getHannWindow(), mel.getFilterbank()[m], 512, floor24);
            EXPECT_NEAR(r.mel[t * 128 + m], expected, 2e-3 * std::max(1.0, std::abs(expected))) << t << " " << m;
        }
    }
    // The strongest band of a middle frame is one whose triangle spans 1 kHz.
    const std::int64_t t = 10;
    const auto begin = r.mel.begin() + t * 128;
    const auto peak = static_cast<std::size_t>(std::max_element(begin, begin + 128) - begin);
    const auto hz = [](std::size_t k) { return k * 16000.0 / 512.0; };
    const auto& row = mel.getFilterbank()[peak];
    // Bin 32 is exactly 32 × 31.25 = 1000 Hz, so a positive weight there means that the winning
    // band covers the tone.
    EXPECT_GT(row[32], 0.0f) << "band " << peak << " does not cover bin 32 (" << hz(32) << " Hz)";
}

TEST(AudioMelSpectrogramTest, SimpleFramingForWholeUtterances) {
    auto mel = standard();
    const auto audio = platform::testaudio::noise(2000);
    const auto r = mel.compute(audio);
    ASSERT_EQ(r.melLength, 11);  // (2000 − 400) ÷ 160 + 1
    ASSERT_EQ(r.mel.size(), 1u);
    ASSERT_EQ(r.mel[0].size(), 128u);
    ASSERT_EQ(r.mel[0][0].size(), 11u);
    // No pre-emphasis and the window at the start of each DFT frame: frame t
    // equals the centred definition on a signal shifted by the window offset.
    std::vector<float> shifted(56, 0.0f);
    // The reference places its window 56 samples into the frame. With 56 zeros in front, index
    // start + 56 + i of the shifted signal is audio sample start + i, which is where the simple
    // framing begins. Frame 10 then ends on sample 1999, the last one.
    shifted.insert(shifted.end(), audio.begin(), audio.end());
    for (std::int64_t t : {0, 5, 10}) {
        for (std::int64_t m : {3, 64, 120}) {
            const double expected = referenceValue(shifted, t * 160, mel.getHannWindow(), mel.getFilterbank()[m], 512, floor24);
            EXPECT_NEAR(r.mel[0][m][t], expected, 2e-3 * std::max(1.0, std::abs(expected))) << t << " " << m;
        }
    }
    // Input shorter than a window: one frame while the truncating division
    // still gives 0, none below that.
    EXPECT_EQ(mel.compute(platform::testaudio::noise(300)).melLength, 1);
    EXPECT_TRUE(mel.compute(platform::testaudio::noise(200)).mel.empty());
}

// Pins the shared settings one by one, as features computed with others would not match what the
// models were trained on. The last check has a DFT of 256 points, too short for a 400-sample
// window, and the constructor must refuse it.
TEST(AudioMelSpectrogramTest, TheSharedInitialConfiguration) {
    auto mel = defaults::makeMelSpectrogram();
    EXPECT_EQ(mel.sampleRate(), 16000);
    EXPECT_EQ(mel.nMels(), 128);
    EXPECT_EQ(mel.nFFT(), 512);
    EXPECT_EQ(mel.hopLength(), 160);
    EXPECT_EQ(mel.winLength(), 400);
    EXPECT_FLOAT_EQ(mel.preemph(), AudioMelSpectrogram::defaultPreemph);
    EXPECT_EQ(mel.padTo(), 1);
    EXPECT_EQ(mel.logFloor(), std::ldexp(1.0f, -24));
    EXPECT_EQ(mel.logFloorMode(), Floor::additive);
    EXPECT_FALSE(mel.windowPeriodic());
    EXPECT_EQ(mel.fMin(), 0.0f);
    EXPECT_EQ(mel.fMax(), 8000.0f);
    EXPECT_THROW(AudioMelSpectrogram(16000, 128, 256, 160, 400, 0, 1, 1e-10f, Floor::clamped, true),
                 std::invalid_argument);
}

}  // namespace
}  // namespace coravox
