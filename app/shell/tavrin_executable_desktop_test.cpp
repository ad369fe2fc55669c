// The built Tavrin program, started as a returning user's login starts it, dictating into a field
// of another program. Nothing of the program is assembled here: its own main, settings and
// keyring entry, the right Alt key held through XTest, Czech speech through the session's
// microphone, and a loopback stand-in of Soniox over TLS whose certificate a test authority
// signed. The program is aimed at the stand-in with VELMAR_SONIOX_ENDPOINT and trusts the
// authority through OpenSSL's SSL_CERT_FILE, with the certificate check as it always is.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "app/shell/desktop_services.h"
#include "app/shell/testing/dictation_inputs.h"
#include "app/shell/testing/program_folders.h"
#include "app/stores/app_data_folder.h"
#include "app/stores/history_store.h"
#include "app/support/testing/selection_clients.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "speech/providers/soniox_endpoint.h"
#include "tests/support/scripted_soniox_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velmar {
namespace {

using testing::spinFor;
using testing::spinUntil;
using namespace std::chrono_literals;

constexpr const char* kDeveloperKey = "soniox-developer-key-of-the-program";
// What the speaker says and the service hears: a filler and numbers spelled out.
constexpr const char* kSpoken = "Objednal jsem ehm dvacet pět kusů za tři sta korun.";
// The same after the fast polish: the filler gone, the numbers and the currency normalised.
constexpr const char* kPolished = "Objednal jsem 25 kusů za 300 Kč.";
constexpr const char* kUserClipboard = "schránka uživatele";

class TavrinExecutableDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
        ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
        ASSERT_TRUE(accessibility.isProcessTrusted()) << "the accessibility bus of the session does not answer";
        ASSERT_TRUE(std::filesystem::exists(VELMAR_TAVRIN_EXECUTABLE)) << VELMAR_TAVRIN_EXECUTABLE;

        environment = testing::ownFolders(root.path());
        std::filesystem::create_directories(root.path() / "certificates");
        // The test authority alone stands in for the system's store; an empty folder for its
        // hashed one.
        authority.writeCertificate(root.path() / "authority.pem");
        environment.insert("SSL_CERT_FILE", path("authority.pem"));
        environment.insert("SSL_CERT_DIR", path("certificates"));
        // Software drawing of the overlay, as in the other whole-dictation tests: the sanitizer
        // build's leak check cannot tell an unloaded GL driver's memory from the program's.
        environment.insert("QT_QUICK_BACKEND", "software");

        // A returning user: the key stored with the script, which also chose the developer key
        // and Soniox in the program's settings.
        ASSERT_NO_FATAL_FAILURE(testing::storeDeveloperKey(kDeveloperKey, environment));
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        // A test that stopped with the hotkey down leaves no key held on the display.
        keyboard.release(XK_Alt_R);
        if (HasFailure()) std::cerr << "--- what Tavrin wrote:\n" << output << "\n---\n";
    }

    QString path(const char* name) const { return QString::fromStdString((root.path() / name).string()); }

    // Starts the program as the login starts it (no window: every permission is there) aimed at
    // `endpoint`, and waits until launching has finished, by which time its hotkey is in place.
    // With `displayByOption` the display is named by Qt's -display alone, DISPLAY unset.
    void startProgram(const std::string& endpoint, bool displayByOption = false) {
        QProcessEnvironment aimed = environment;
        aimed.insert(kSonioxEndpointVariable, QString::fromStdString(endpoint));
        const std::string_view loginItem = platform::loginItemArgument;
        QStringList arguments{QString::fromUtf8(loginItem.data(), loginItem.size())};
        if (displayByOption) {
            arguments = QStringList{"-display", aimed.value("DISPLAY")} + arguments;
            aimed.remove("DISPLAY");
        }
        program.setProcessEnvironment(aimed);
        program.start(VELMAR_TAVRIN_EXECUTABLE, arguments);
        ASSERT_TRUE(program.waitForStarted(5000)) << program.errorString().toStdString();
        ASSERT_TRUE(waitForOutput("[shell] launch finished", 15s)) << "Tavrin did not finish launching";
    }

    // SIGTERM, as the session's end sends it: the program ends by itself, cleanly.
    void quitProgram() {
        ASSERT_EQ(program.state(), QProcess::Running) << "Tavrin ended by itself";
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(spinUntil([&] { return program.state() == QProcess::NotRunning; }, 10s))
            << "SIGTERM did not end Tavrin";
        output += program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_NE(output.find("[shell] quit"), std::string::npos);
        for (const char* fatal : {" fault ", "terminate called", "AddressSanitizer", "runtime error:"}) {
            EXPECT_EQ(output.find(fatal), std::string::npos) << fatal;
        }
    }

    // Reads what the program has written so far, running the event loop meanwhile; true once
    // `text` is among it.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        return spinUntil(
            [&] {
                output += program.readAllStandardError().toStdString();
                return output.find(text) != std::string::npos || program.state() == QProcess::NotRunning;
            },
            limit) && output.find(text) != std::string::npos;
    }

    // The text program, its field empty and focused, the program frontmost.
    void startFocusedField() {
        std::string problem;
        auto started = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
        ASSERT_TRUE(started) << problem;
        target.emplace(std::move(*started));
        const platform::AXElement application = platform::awaitAccessibleApplication(accessibility, target->pid(), 2);
        ASSERT_TRUE(application) << "the text program never showed its windows on the accessibility bus";
        ASSERT_EQ(target->command("set line "), "ok");
        ASSERT_EQ(target->command("focus line"), "ok");
        ASSERT_TRUE(spinUntil([&] {
            const auto front = workspace.frontmostApplication();
            const auto focused = accessibility.copyAttributeValue(application, "AXFocusedUIElement");
            return front && front->processIdentifier == target->pid() && focused.value.has_value();
        })) << "the text program never came to the front with its field focused";
    }

    std::string fieldText() {
        const std::string reply = target->command("text line");
        return reply.rfind("text ", 0) == 0 ? platform::percentDecode(reply.substr(5)) : "(" + reply + ")";
    }

    // The program's history as it left it on disk.
    std::vector<HistoryEntry> storedHistory() {
        platform::InMemoryDefaults defaults;
        platform::SystemClock clock;
        HistoryStore history(defaults, clock,
                             root.path() / "data" / appDataFolderName(DesktopServices::buildBundleIdentifier()));
        history.setPersistent(true);
        return history.entries();
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    platform::X11TestKeyboard keyboard;
    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace workspace;
    testing::SelectionClients clipboardOwners;
    testsupport::TempDir root;
    const testsupport::TestCertificate authority = testsupport::TestCertificate::generate();
    QProcessEnvironment environment;
    QProcess program;
    std::string output;
    std::optional<platform::DesktopAppProcess> target;
};

TEST_F(TavrinExecutableDesktopTest, TheProgramDictatesIntoAnotherProgramsFieldThroughTheTrustedStandIn) {
    const int rate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(rate, 0);
    const std::vector<std::int16_t> voice = testing::czechSpeech(kSpoken, rate, root.path());
    const double seconds = static_cast<double>(voice.size()) / rate;
    ASSERT_GT(seconds, 2.0) << "espeak-ng gave almost nothing";

    testsupport::ScriptedSonioxServer server{{.script = {.utterances = {{kSpoken, 0.3, seconds - 0.7}}},
                                              .apiKey = std::string(kDeveloperKey),
                                              .tls = authority.issue()}};
    ASSERT_NO_FATAL_FAILURE(startProgram(server.loopback().url("/transcribe-websocket")));
    // The user's clipboard holds a text of another program.
    ASSERT_NO_FATAL_FAILURE(clipboardOwners.own("clipboard", kUserClipboard, "UTF8_STRING"));
    ASSERT_NO_FATAL_FAILURE(startFocusedField());

    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    // The dictation has armed once the service has its configuration: the microphone is open.
    ASSERT_TRUE(spinUntil(
        [&] { return server.connectionCount() > 0 && server.connection(0).configuration.has_value(); }, 8s))
        << "the dictation never reached the stand-in (see the program's log below)";
    {
        platform::pulsetest::PipeSourceFeeder microphone(voice, rate);
        ASSERT_TRUE(spinUntil([&] { return microphone.done(); },
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000)));
        spinFor(300ms);  // what the sound server still buffers reaches the capture
    }
    ASSERT_TRUE(keyboard.release(XK_Alt_R));

    // The user quits the moment the text goes into the field: the dictation still ends whole, in
    // the field and in the history.
    ASSERT_TRUE(waitForOutput("insert route: release field", 20s)) << "the text never went to the field";
    ASSERT_NO_FATAL_FAILURE(quitProgram());
    const std::string expected = std::string(kPolished) + " ";
    EXPECT_EQ(fieldText(), expected);
    EXPECT_TRUE(server.waitUntilEnded(0, 5s));
    const testsupport::SonioxConnectionRecord wire = server.connection(0);
    ASSERT_TRUE(wire.configuration);
    EXPECT_EQ(wire.configuration->value("api_key", std::string()), kDeveloperKey);
    EXPECT_EQ(wire.handshake.headers.get("Authorization"), std::string("Bearer ") + kDeveloperKey);
    EXPECT_GT(wire.audioByteCount(), static_cast<std::size_t>(seconds * 0.8 * rate * 2));
    EXPECT_TRUE(wire.endOfStream);
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
    EXPECT_EQ(server.connectionCount(), 1u) << "a recovery was needed";
    // Nothing of the user's clipboard is lost, whichever way the text went in.
    EXPECT_EQ(testing::SelectionClients::read("clipboard").toStdString(), kUserClipboard);
    EXPECT_EQ(output.find(kDeveloperKey), std::string::npos) << "the key reached the log";

    const std::vector<HistoryEntry> history = storedHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, kPolished);
    EXPECT_EQ(history[0].outcome, "success") << history[0].method.value_or("");
}

// A session-saving desktop restarts the program with "-display :N" and no DISPLAY of its own:
// the hotkey listens on the display the windows are on.
TEST_F(TavrinExecutableDesktopTest, TheDisplayNamedByQtsOptionIsWhereTheHotkeyListens) {
    testsupport::ScriptedSonioxServer server{{.apiKey = std::string(kDeveloperKey), .tls = authority.issue()}};
    ASSERT_NO_FATAL_FAILURE(startProgram(server.loopback().url("/transcribe-websocket"), true));
    EXPECT_NE(output.find("hotkey right Alt installed"), std::string::npos);
    EXPECT_EQ(output.find("cannot open the X display"), std::string::npos);

    const int rate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    bool opened = false;
    {
        platform::pulsetest::PipeSourceFeeder microphone(std::vector<std::int16_t>(rate * 2, 0), rate);
        opened = spinUntil([&] { return server.connectionCount() > 0; }, 8s);
    }
    ASSERT_TRUE(keyboard.release(XK_Alt_R));
    EXPECT_TRUE(opened) << "a press of the hotkey started no dictation";
    // The dictation ends before the user quits, as a dictation does.
    EXPECT_TRUE(server.waitUntilEnded(0, 10s));
    EXPECT_TRUE(waitForOutput("[latency]", 10s)) << "the dictation never ended";
    ASSERT_NO_FATAL_FAILURE(quitProgram());
}

TEST_F(TavrinExecutableDesktopTest, AStandInWhoseCertificateTheAuthorityDidNotSignNeverHearsTheKey) {
    const testsupport::TestCertificate stranger = testsupport::TestCertificate::generate().issue();
    testsupport::ScriptedSonioxServer impostor{{.apiKey = std::string(kDeveloperKey), .tls = stranger}};
    ASSERT_NO_FATAL_FAILURE(startProgram(impostor.loopback().url("/transcribe-websocket")));

    const int rate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    bool failed = false;
    {
        // A microphone delivers all the while, silence too; the failed start shows at its next chunk.
        platform::pulsetest::PipeSourceFeeder microphone(std::vector<std::int16_t>(rate * 3, 0), rate);
        failed = waitForOutput("failed in", 8s);
    }
    ASSERT_TRUE(keyboard.release(XK_Alt_R));
    ASSERT_TRUE(failed) << "the dictation did not fail";
    // The program broke the handshake off (and once more on its one retry) before anything of
    // the dictation went out: no upgrade request, so no key.
    EXPECT_TRUE(impostor.loopback().waitForFailedTlsHandshakes(1)) << "the program never reached the stand-in";
    EXPECT_EQ(impostor.loopback().handshakes().size(), 0u);
    EXPECT_EQ(impostor.connectionCount(), 0u);
    EXPECT_NE(output.find("Spojení se službou Soniox bylo přerušeno."), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(quitProgram());
}

}  // namespace
}  // namespace velmar
