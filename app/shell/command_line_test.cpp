// The built programs started as a user types them: what each answers on its command line, and
// that none of them needs a display to say it.
#include <filesystem>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/shell/testing/program_folders.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

// What one finished program left behind. The exit code starts at -1, which no case here expects.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the built programs as child processes, each with an environment put together for that run
// and with folders under the test's own temporary root.
class CommandLineTest : public ::testing::Test {
protected:
    // Runs `program` with `arguments`; `display` (empty: none) as DISPLAY.
    ProgramRun run(const char* program, const QStringList& arguments, const QString& display = {}) {
        QProcessEnvironment environment = testing::ownFolders(root.path());
        // The tests may themselves run inside a desktop session. Its variables are taken out
        // first, so that a run without a display really has none and Qt's platform is not chosen
        // from outside; only then is the wanted DISPLAY put in.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        if (!display.isEmpty()) environment.insert("DISPLAY", display);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // Gives the program an end of input at once, so one that reads standard input does not
        // wait until the time limit.
        process.closeWriteChannel();
        // Waits up to 20 seconds. These are EXPECT checks because the ASSERT forms return without
        // a value, which a function with a result does not allow.
        EXPECT_TRUE(process.waitForFinished(20000)) << program << " did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program << " crashed";
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    testsupport::TempDir root;
};

// Three exit codes are told apart: 0 for help and version, 1 when the arguments are valid but no
// display opens, 2 for a wrong command line. Code 1 therefore also proves that the arguments
// before it were accepted.
TEST_F(CommandLineTest, TavrinAnswersItsCommandLineWithoutADisplay) {
    // Both texts are parts to be found in the output, not the whole of it.
    struct Case {
        const char* name;
        QStringList arguments;
        QString display;
        int exitCode;
        const char* out;  // on standard output
        const char* err;  // on standard error
    };
    const Case cases[] = {
        {"help", {"--help"}, {}, 0, "Usage: Tavrin", ""},
        {"short help", {"-h"}, {}, 0, "--workspace-preview", ""},
        {"help beside a start mode", {"--workspace-preview", "--help"}, {}, 0, "Usage: Tavrin", ""},
        {"version", {"--version"}, {}, 0, "Tavrin (Velmar ", ""},
        {"unknown option", {"--bogus", "x"}, {}, 2, "", "unknown option: --bogus"},
        {"unknown option after help", {"--help", "--bogus"}, {}, 2, "", "unknown option: --bogus"},
        // Qt's own options go to Qt; only the display check stops these starts.
        {"a session restart", {"-session", "1012a3c7d9e-1"}, {}, 1, "", "DISPLAY is not set"},
        {"Qt's platform", {"-platform", "xcb", "--login-item"}, {}, 1, "", "DISPLAY is not set"},
        {"Qt's style, both forms", {"--style", "Fusion", "-style=Fusion", "-reverse"}, {}, 1, "", "DISPLAY is not set"},
        {"Qt's display", {"-display", ":4712"}, {}, 1, "",
         "Tavrin: needs an X11 session, and the X display \":4712\" (-display) could not be opened.\n"},
        {"Qt's display before DISPLAY", {"-display", ":4712"}, ":4711", 1, "", "\":4712\" (-display)"},
        {"Qt's option without its value", {"-session"}, {}, 2, "", "option -session needs a value"},
        {"a Qt-like option Qt has not", {"-platforms", "xcb"}, {}, 2, "", "unknown option: -platforms"},
        {"a value form Qt does not read", {"-session=1"}, {}, 2, "", "unknown option: -session=1"},
        {"stray argument", {"x"}, {}, 2, "", "unexpected argument: x"},
        {"no display", {}, {}, 1, "", "Tavrin: needs an X11 session, and DISPLAY is not set.\n"},
        {"a start mode, no display", {"--workspace-preview"}, {}, 1, "", "needs an X11 session, and DISPLAY is not set"},
        {"a sign-in link, no display", {"velmar://auth/callback?code=1"}, {}, 1, "", "DISPLAY is not set"},
        // The display is named, so a stale DISPLAY is not mistaken for a missing one.
        {"a display nobody serves", {"--login-item"}, ":4711", 1, "",
         "Tavrin: needs an X11 session, and the X display \":4711\" (DISPLAY) could not be opened.\n"},
        {"no X display at all", {}, "garbage", 1, "", "the X display \"garbage\" (DISPLAY) could not be opened"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure message, since all cases share the same checks.
        SCOPED_TRACE(c.name);
        const ProgramRun result = run(VELMAR_TAVRIN_EXECUTABLE, c.arguments, c.display);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // An empty expected text is found in any output, so it checks nothing here; the last check
        // of the loop is what demands the silent stream.
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        // Usage and version on standard output, complaints on standard error, never both.
        EXPECT_EQ(c.exitCode == 0 ? result.err : result.out, "");
    }
}

// Each case is refused with exit code 2 and a message naming what can be used instead, so a
// mistyped name is answered without a look at any documentation.
TEST_F(CommandLineTest, TheDeveloperKeyToolNamesTheProvidersItOffers) {
    struct Case {
        const char* name;
        QStringList arguments;
        const char* err;
    };
    // A provider the program knows but does not offer gets another message than a name it does not
    // know: "sonix", one letter short, is reported as unknown and not corrected. Without an
    // argument the usage is printed.
    const Case cases[] = {
        {"known, not offered", {"deepgram"}, "dictation does not offer \"deepgram\"; a key can be stored only for the offered providers: soniox\n"},
        {"on the device", {"parakeetRedux"}, "dictation does not offer \"parakeetRedux\"; a key can be stored only for the offered providers: soniox\n"},
        {"unknown", {"sonix"}, "unknown provider \"sonix\"; a key can be stored only for the offered providers: soniox\n"},
        {"none", {}, "usage: tavrin-developer-key <provider> < key\nproviders: soniox\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No display is passed, so the tool gives these answers with DISPLAY unset.
        const ProgramRun result = run(VELMAR_DEVELOPER_KEY_TOOL, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        // The complaint goes to standard error alone, which keeps standard output empty for a
        // script that reads it.
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace velmar
