/*
 * Checks the bytes AudioWAV::data returns, first with Python's wave module as an independent
 * reader, then by picking header fields and samples out at their fixed offsets. Further tests
 * probe the limits of the sample rate and the conversion of single sample values.
 */
#include "engine/foundation/audio/audio_wav.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned first, since a value of 0x80 or more shifted by 24 does
    // not fit a signed int. Four bytes must exist from `at` on.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& wav) {
    std::vector<std::int16_t> out;
    // Samples begin after the 44-byte header. Testing i + 1 keeps a stray last byte from causing a
    // read past the end.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
    }
    return out;
}

// What a command printed; none when it failed.
std::optional<std::string> run(const std::string& command) { return testsupport::commandOutput(command); }

TEST(AudioWAVTest, PythonsWaveModuleReadsTheBytesBack) {
    ASSERT_EQ(std::system("python3 -c 'import wave' >/dev/null 2>&1"), 0) << "python3 (installed by scripts/install-deps) does not run";
    testsupport::TempDir dir;
    const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, -0.125f};
    const auto wav = AudioWAV::data(samples, 22050, false);
    const auto path = dir.path() / "out.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());

    // The script is passed to the shell inside double quotes, so it must use single quotes only.
    const std::string script =
        "import sys, wave, struct\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "n = w.getnframes()\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, w.getcomptype())\n"
        "print(*struct.unpack('<%dh' % n, w.readframes(n)))\n";
    const auto output = run("python3 -c \"" + script + "\" '" + path.string() + "'");
    ASSERT_TRUE(output) << "the wave module refused the file";
    // One channel, two bytes per sample, the rate, seven frames, no compression. The samples are
    // truncated: 0.25 × 32767 = 8191.75 is read back as 8191.
    EXPECT_EQ(*output, "1 2 22050 7 NONE\n0 16383 -16383 32767 -32767 8191 -4095\n");
}

TEST(AudioWAVTest, HeaderOfAnEmptySignal) {
    // Normalising an empty signal finds a peak of 0, which leaves the scaling off, so just the
    // header comes out.
    const auto wav = AudioWAV::data({}, 16000, true);
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(wav, 4), 36u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(wav[20] | (wav[21] << 8), 1);   // integer PCM
    EXPECT_EQ(wav[22] | (wav[23] << 8), 1);   // one channel
    EXPECT_EQ(u32(wav, 24), 16000u);
    EXPECT_EQ(u32(wav, 28), 32000u);
    EXPECT_EQ(wav[32] | (wav[33] << 8), 2);
    EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(wav, 40), 0u);
}

TEST(AudioWAVTest, RatesThatDoNotFitTheHeaderAreRefused) {
    const std::vector<float> samples = {0.25f};
    // Twice the rate goes into the 32-bit byte-rate field.
    for (const double rate : {-1.0, -0.5, 2147483648.0, 4e9, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        EXPECT_THROW(AudioWAV::data(samples, rate, false), std::invalid_argument);
    }
    // The largest whole rate that fits: doubled it is 4294967294, while 2147483648 doubled is
    // 2^32, one more than the field can hold.
    const auto largest = AudioWAV::data(samples, 2147483647.0, false);
    EXPECT_EQ(u32(largest, 24), 2147483647u);
    EXPECT_EQ(u32(largest, 28), 4294967294u);
    EXPECT_EQ(u32(AudioWAV::data(samples, 0.0, false), 24), 0u);
    EXPECT_EQ(u32(AudioWAV::data(samples, 22050.9, false), 24), 22050u);
}

TEST(AudioWAVTest, SampleValuesAndNormalisation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> in;
        bool normalize;
        std::vector<std::int16_t> out;
    };
    // Traced by hand: 0.99999 × 32767 is about 32766.7 and gives 32766. With a peak of 0.5, −0.25
    // becomes −0.5 and then −16383. A peak of −0.4 counts by its size, so 0.1 becomes 0.25 and
    // gives 8191.
    const std::vector<Case> cases = {
        {"clamped and truncated", {1.5f, -1.5f, 0.5f, -1.0f, 0.99999f, nan}, false,
         {32767, -32767, 16383, -32767, 32766, 0}},
        {"peak 0.5 scaled to full scale", {0.5f, -0.25f, 0.125f}, true, {32767, -16383, 8191}},
        {"NaN is silence, also when normalised", {nan, 0.5f, -nan}, true, {0, 32767, 0}},
        {"a negative peak", {0.1f, -0.4f}, true, {8191, -32767}},
        {"silence written unscaled", {0.0f, 0.0f, 0.0f}, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto wav = AudioWAV::data(c.in, 16000, c.normalize);
        EXPECT_EQ(u32(wav, 40), 2 * c.in.size()) << c.name;
        EXPECT_EQ(u32(wav, 4), 2 * c.in.size() + 36) << c.name;
        EXPECT_EQ(samplesOf(wav), c.out) << c.name;
    }
    // A fractional rate: the rate truncated, the byte rate doubled first.
    const auto wav = AudioWAV::data(std::vector<float>{0.0f}, 22050.7, false);
    EXPECT_EQ(u32(wav, 24), 22050u);
    // 22050.7 × 2 = 44101.4 is cut to 44101; doubling the truncated rate would give 44100.
    EXPECT_EQ(u32(wav, 28), 44101u);
}

}  // namespace
}  // namespace coravox
