// One whole dictation through the application's own composition, with nothing faked below the
// controller: the developer key stored by scripts/set-developer-key in the session's keyring, the
// right Option key held through XTest, Czech speech from espeak-ng through the session's pipe
// source and PulseAudio, the Soniox protocol spoken by a loopback server, and the text written
// into a field of another program through AT-SPI, read back from that program.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "app/controller/app_controller.h"
#include "app/shell/desktop_services.h"
#include "app/support/testing/selection_clients.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/desktop/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/desktop/testing/pulse_test_session.h"
#include "platform/desktop/testing/x11_test_keyboard.h"
#include "platform/net/percent_encoding.h"
#include "speech/providers/stt_provider_factory.h"
#include "speech/testing/loopback_connection.h"
#include "tests/support/scripted_soniox_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// What the speaker says and the service hears: a filler and numbers spelled out.
constexpr const char* kSpoken = "Objednal jsem ehm dvacet pět kusů za tři sta korun.";
// The same after the fast polish: the filler gone, the numbers and the currency normalised.
constexpr const char* kPolished = "Objednal jsem 25 kusů za 300 Kč.";
constexpr const char* kDeveloperKey = "soniox-developer-key-e2e";
constexpr const char* kUserClipboard = "schránka uživatele";

// The language-model polish has no business in a fast-mode dictation of the direct style; should
// it be asked, the request is refused here rather than sent anywhere and the call is counted.
class RefusingPolishTransport final : public PolishTransport {
public:
    PolishReply send(const platform::HttpRequest&, double, std::stop_token) const override {
        ++calls;
        throw std::runtime_error("no language-model service in this test");
    }
    mutable std::atomic<int> calls{0};
};

// Mono floats of a WAV file at its own rate.
std::vector<float> monoSamples(const std::filesystem::path& file, double& rate) {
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

class DictationEndToEndDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
        ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
        // The settings, the history and the stores of this run live in folders of its own.
        for (const char* folder : {"config", "data"}) std::filesystem::create_directories(root.path() / folder);
        ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    }

    // The key as a developer stores it: through the script, on its standard input.
    void storeDeveloperKey() {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMAR_DEVELOPER_KEY_TOOL", VELMAR_DEVELOPER_KEY_TOOL);
        script.setProcessEnvironment(environment);
        script.start(VELMAR_DESKTOP_APPS_DIR "/../../scripts/set-developer-key", {"soniox"});
        ASSERT_TRUE(script.waitForStarted(5000)) << script.errorString().toStdString();
        script.write(QByteArray(kDeveloperKey) + "\n");
        script.closeWriteChannel();
        ASSERT_TRUE(spinUntil([&] { return script.state() == QProcess::NotRunning; }, 10s));
        const std::string said = script.readAllStandardOutput().toStdString() + script.readAllStandardError().toStdString();
        ASSERT_EQ(script.exitCode(), 0) << said;
        EXPECT_EQ(said.find(kDeveloperKey), std::string::npos) << "the script showed the key: " << said;
    }

    // espeak-ng's Czech voice saying `text`, at the pipe source's rate, with a little silence
    // before and after as a speaker leaves.
    std::vector<std::int16_t> speech(const std::string& text, int rate) {
        const std::filesystem::path wav = root.path() / "speech.wav";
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

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    platform::X11TestKeyboard keyboard;
    testsupport::TempDir root;
    testing::SelectionClients clipboardOwners;
};

TEST_F(DictationEndToEndDesktopTest, SpeechWithTheHotkeyHeldLandsPolishedInTheFieldOfAnotherProgram) {
    const int rate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(rate, 0);
    const std::vector<std::int16_t> spoken = speech(kSpoken, rate);
    const double spokenSeconds = static_cast<double>(spoken.size()) / rate;
    ASSERT_GT(spokenSeconds, 2.0) << "espeak-ng gave almost nothing";
    ASSERT_NO_FATAL_FAILURE(storeDeveloperKey());

    // The service hears the sentence over the stretch of audio that holds the voice.
    testsupport::ScriptedSonioxServer server{
        {.script = {.utterances = {{kSpoken, 0.3, spokenSeconds - 0.7}}}, .apiKey = std::string(kDeveloperKey)}};
    speechtest::LoopbackConnections connections{server.loopback()};
    auto timers = std::make_shared<platform::ThreadScheduler>();
    auto polish = std::make_shared<RefusingPolishTransport>();

    // The user's clipboard holds a text of another program.
    ASSERT_NO_FATAL_FAILURE(clipboardOwners.own("clipboard", kUserClipboard, "UTF8_STRING"));

    DesktopServices::Options options;
    options.makeProvider = [&](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
        return std::shared_ptr<STTProvider>(
            STTProviderFactory::make(id, std::move(credentials), connections.factory(), timers));
    };
    options.polishTransport = polish;
    DesktopServices services(std::move(options));
    ASSERT_EQ(services.settings.credentialMode(), CredentialMode::developerKey);
    ASSERT_EQ(services.settings.provider(), STTProviderID::soniox);
    ASSERT_EQ(services.settings.hotkey(), HotkeyChoice::rightOption);

    // The field of the other program, empty and focused, its program frontmost.
    std::string problem;
    auto target = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
    ASSERT_TRUE(target) << problem;
    const platform::AXElement application =
        platform::awaitAccessibleApplication(services.accessibility, target->pid(), 2);
    ASSERT_TRUE(application) << "the text program never showed its windows on the accessibility bus";
    ASSERT_EQ(target->command("set line "), "ok");
    ASSERT_EQ(target->command("focus line"), "ok");
    ASSERT_TRUE(spinUntil([&] {
        const auto front = services.workspace.frontmostApplication();
        const auto focused = services.context.elementAttribute(application, "AXFocusedUIElement");
        return front && front->processIdentifier == target->pid() && focused;
    })) << "the text program never came to the front with its field focused";

    AppController controller(services.controllerServices());
    controller.start();
    ASSERT_TRUE(spinUntil([&] { return controller.hotkeyActive(); }, 5s)) << controller.lastError().value_or("");

    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    ASSERT_TRUE(spinUntil([&] { return controller.capturing(); }, 8s)) << controller.lastError().value_or("");
    {
        platform::pulsetest::PipeSourceFeeder microphone(spoken, rate);
        ASSERT_TRUE(spinUntil([&] { return microphone.done(); }, std::chrono::milliseconds(int(spokenSeconds * 1000) + 5000)));
        spinFor(300ms);  // what the sound server still buffers reaches the capture
    }
    ASSERT_TRUE(keyboard.release(XK_Alt_R));

    ASSERT_TRUE(spinUntil([&] { return !services.history.entries().empty() && !controller.activeID(); }, 20s))
        << "the dictation did not end: " << controller.lastError().value_or("");
    const std::string reply = target->command("text line");
    ASSERT_EQ(reply.rfind("text ", 0), 0u) << reply;
    EXPECT_EQ(platform::percentDecode(reply.substr(5)), std::string(kPolished) + " ");

    ASSERT_EQ(services.history.entries().size(), 1u);
    const HistoryEntry& entry = services.history.entries().front();
    EXPECT_EQ(entry.text, kPolished);
    EXPECT_EQ(entry.outcome, "success") << entry.method.value_or("");
    // Nothing of the user's clipboard is lost, whichever way the text went in.
    EXPECT_EQ(testing::SelectionClients::read("clipboard").toStdString(), kUserClipboard);
    EXPECT_FALSE(controller.lastError()) << *controller.lastError();

    // The session carried the stored key and the speech.
    ASSERT_TRUE(server.waitUntilEnded(0));
    const auto wire = server.connection(0);
    EXPECT_EQ(wire.configuration->at("api_key"), kDeveloperKey);
    EXPECT_GT(wire.audioByteCount(), static_cast<std::size_t>(spokenSeconds * 0.8 * rate * 2));
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
    EXPECT_EQ(polish->calls, 0);
    controller.terminate();
}

}  // namespace
}  // namespace velmar
