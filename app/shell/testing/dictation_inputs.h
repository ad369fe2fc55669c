#pragma once

// What a whole dictation is fed, shared by the tests that compose the application in the test
// and by the one that starts the built program: Czech speech from espeak-ng at the pipe
// source's rate, and a developer key stored as a developer stores it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include "app/support/testing/selection_clients.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace velmar::testing {

// Mono floats of a WAV file at its own rate.
inline std::vector<float> monoSamples(const std::filesystem::path& file, double& rate) {
    platform::AudioFile audio = platform::AudioFile::openForReading(file);
    rate = audio.processingFormat().sampleRate();
    std::vector<float> samples;
    std::optional<platform::PcmBuffer> block = platform::PcmBuffer::make(audio.processingFormat(), 4096);
    if (!block) throw std::runtime_error("no buffer for the speech file");
    for (;;) {
        audio.read(*block, 4096);
        if (block->frameLength() == 0) break;
        const float* channel = block->floatChannelData(0);
        samples.insert(samples.end(), channel, channel + block->frameLength());
    }
    return samples;
}

// espeak-ng's Czech voice saying `text`, at `rate`, with a little silence before and after as a
// speaker leaves. The voice's file goes into `folder`.
inline std::vector<std::int16_t> czechSpeech(const std::string& text, int rate, const std::filesystem::path& folder) {
    const std::filesystem::path wav = folder / "speech.wav";
    QProcess espeak;
    // A file rather than --stdout: a WAV on a pipe declares no length, and the reader takes
    // the declared one.
    espeak.start("espeak-ng", {"-v", "cs", "-w", QString::fromStdString(wav.string()), QString::fromStdString(text)});
    EXPECT_TRUE(espeak.waitForFinished(20000)) << "espeak-ng did not run: " << espeak.errorString().toStdString();
    EXPECT_EQ(espeak.exitCode(), 0) << espeak.readAllStandardError().toStdString();
    double fileRate = 0;
    const std::vector<float> voice = monoSamples(wav, fileRate);
    std::vector<float> samples = platform::pulsetest::resampled(voice, fileRate, rate);
    std::vector<float> padded(static_cast<std::size_t>(rate) * 3 / 10, 0.0f);
    padded.insert(padded.end(), samples.begin(), samples.end());
    padded.resize(padded.size() + static_cast<std::size_t>(rate) * 4 / 10, 0.0f);
    return platform::pulsetest::toInt16(padded);
}

// Stores the Soniox developer key through scripts/set-developer-key, the key on its standard
// input, in the keyring of the session and the settings of `environment`'s configuration folder.
inline void storeDeveloperKey(const std::string& key,
                              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    QProcess script;
    environment.insert("VELMAR_DEVELOPER_KEY_TOOL", VELMAR_DEVELOPER_KEY_TOOL);
    script.setProcessEnvironment(environment);
    script.start(VELMAR_DESKTOP_APPS_DIR "/../../scripts/set-developer-key", {"soniox"});
    ASSERT_TRUE(script.waitForStarted(5000)) << script.errorString().toStdString();
    script.write(QByteArray::fromStdString(key) + "\n");
    script.closeWriteChannel();
    ASSERT_TRUE(spinUntil([&] { return script.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    const std::string said =
        script.readAllStandardOutput().toStdString() + script.readAllStandardError().toStdString();
    ASSERT_EQ(script.exitCode(), 0) << said;
    EXPECT_EQ(said.find(key), std::string::npos) << "the script showed the key: " << said;
}

}  // namespace velmar::testing
