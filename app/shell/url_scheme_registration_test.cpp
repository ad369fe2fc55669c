/*
 * Runs the registration on a temporary folder and checks the files it leaves, as text and through
 * the desktop's own tools. The fixture's at() builds a registration whose data and config homes
 * lie in that folder, and run() starts a tool whose environment points to the same two places, so
 * the tool sees just what apply wrote. The tests that call desktop-file-validate or xdg-mime need
 * those programs on the machine.
 */
#include "app/shell/url_scheme_registration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kBundle = "cz.tavrin.dictation.poc";
constexpr const char* kOurs = "x-scheme-handler/velmar=cz.tavrin.dictation.poc.desktop;";

// An exit code of -1 stands for a tool that did not start or did not end normally, so an
// expectation of 0 fails in both cases.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};

class UrlSchemeRegistrationTest : public ::testing::Test {
protected:
    // The names "data" and "config" must stay the same as those run() puts into the tool's
    // environment.
    UrlSchemeRegistration at(const fs::path& executable) const {
        return UrlSchemeRegistration(kBundle, executable, temp.path() / "data", temp.path() / "config");
    }

    // A desktop tool in a desktop of no particular kind that sees only the test's folders.
    ToolRun run(const QString& program, const QStringList& arguments) const {
        // The copy of the system environment keeps PATH, by which the tools are found; the
        // variables that reveal the running desktop are then taken out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"}) {
            environment.remove(name);
        }
        const auto folder = [this](const char* name) { return QString::fromStdString((temp.path() / name).string()); };
        // xdg-mime picks its method by the desktop it detects. With this value it takes the
        // generic one, which reads the mimeapps.list files itself.
        environment.insert("XDG_CURRENT_DESKTOP", "X-Generic");
        environment.insert("HOME", folder("home"));
        environment.insert("XDG_DATA_HOME", folder("data"));
        environment.insert("XDG_CONFIG_HOME", folder("config"));
        // The system-wide folders are redirected too, so a handler installed on the test machine
        // cannot answer the query.
        environment.insert("XDG_DATA_DIRS", folder("system-data"));
        environment.insert("XDG_CONFIG_DIRS", folder("system-config"));
        QProcess process;
        process.setProcessEnvironment(environment);
        // Error output is merged into the result, so a validator's complaint shows up in the
        // output that the tests compare and print.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(5000)) return {-1, program.toStdString() + " did not start"};
        process.waitForFinished(20000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAll().toStdString()};
    }

    // QCoreApplication holds on to argc and argv for its whole life, so they are static and not
    // locals of a constructor.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testsupport::TempDir temp;
};

TEST_F(UrlSchemeRegistrationTest, TheEntryIsValidAndStartsTheProgramWithTheLink) {
    // In the last path the quote first becomes \" for the command line, then its backslash is
    // doubled for the file, which gives \\". A backslash of the path is doubled twice and ends as
    // four. A "%" is doubled so that it is not read as a field code.
    const struct {
        fs::path executable;
        std::string exec;
    } cases[] = {
        {"/opt/velmar/Tavrin", "Exec=/opt/velmar/Tavrin %u"},
        {"/opt/My App/100%/Tavrin", R"(Exec="/opt/My App/100%%/Tavrin" %u)"},
        {R"(/opt/a"b\c;$(x)/Tavrin)", R"(Exec="/opt/a\\"b\\\\c;\\$(x)/Tavrin" %u)"},
    };
    // The cases share one data folder, so from the second on, apply meets the entry of the case
    // before and must overwrite it.
    for (const auto& c : cases) {
        const UrlSchemeRegistration registration = at(c.executable);
        EXPECT_TRUE(registration.apply().wroteEntry) << c.executable;
        EXPECT_EQ(registration.desktopFilePath(), temp.path() / "data/applications/cz.tavrin.dictation.poc.desktop");
        const std::string entry = readFile(registration.desktopFilePath()).value_or("");
        // The newlines on both sides make the match cover a whole line and not a part of a longer
        // one.
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/velmar;\n"), std::string::npos) << entry;
        const ToolRun validated =
            run("desktop-file-validate", {QString::fromStdString(registration.desktopFilePath().string())});
        EXPECT_EQ(validated.exitCode, 0) << validated.output;
        // Output must be empty as well, so a warning fails the test even when the exit code is 0.
        EXPECT_EQ(validated.output, "") << entry;
    }
    for (const fs::path& refused : {fs::path("Tavrin"), fs::path("/opt/a\nb/Tavrin")}) {
        EXPECT_THROW(at(refused).apply(), std::invalid_argument) << refused;
    }
}

TEST_F(UrlSchemeRegistrationTest, TheDesktopNamesThisProgramAsTheHandlerAndAnotherRunChangesNothing) {
    // The desktop's tools look the program up, so it must exist.
    const fs::path program = temp.path() / "bin" / "Tavrin";
    writeFile(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);

    const auto outcome = at(program).apply();
    EXPECT_TRUE(outcome.wroteEntry);
    EXPECT_TRUE(outcome.setDefault);
    const ToolRun query = run("xdg-mime", {"query", "default", "x-scheme-handler/velmar"});
    EXPECT_EQ(query.exitCode, 0) << query.output;
    EXPECT_EQ(query.output, "cz.tavrin.dictation.poc.desktop\n");

    // This is a new object, so what it knows of the first run comes from the files alone.
    const auto again = at(program).apply();
    EXPECT_FALSE(again.wroteEntry);
    EXPECT_FALSE(again.setDefault);
    // A moved program gets its entry rewritten; the default stands.
    const auto moved = at(temp.path() / "elsewhere" / "Tavrin").apply();
    EXPECT_TRUE(moved.wroteEntry);
    EXPECT_FALSE(moved.setDefault);
    // After three runs the list still holds a single setting.
    EXPECT_EQ(readFile(temp.path() / "config/mimeapps.list"), "[Default Applications]\n" + std::string(kOurs) + "\n");
}

TEST_F(UrlSchemeRegistrationTest, TheDefaultIsAddedUnlessTheUserChoseAHandler) {
    const std::string ours = kOurs;
    const struct {
        std::string list;   // none written when empty
        std::string after;  // the same text: left alone
    } cases[] = {
        {"", "[Default Applications]\n" + ours + "\n"},
        {"[Added Associations]\nx-scheme-handler/velmar=other.desktop;\n",
         "[Added Associations]\nx-scheme-handler/velmar=other.desktop;\n\n[Default Applications]\n" + ours + "\n"},
        {"# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\ntext/plain=gedit.desktop;",
         "# mine\n[Default Applications]\n" + ours +
             "\ntext/html=firefox.desktop\n\n[Added Associations]\ntext/plain=gedit.desktop;\n"},
        {"[Default Applications]\nx-scheme-handler/velmar = ;\ntext/html=firefox.desktop\n",
         "[Default Applications]\n" + ours + "\ntext/html=firefox.desktop\n"},
        {"[Default Applications]\nx-scheme-handler/velmar = other.desktop;cz.tavrin.dictation.poc.desktop;\n",
         "[Default Applications]\nx-scheme-handler/velmar = other.desktop;cz.tavrin.dictation.poc.desktop;\n"},
        {"[Default Applications]\n" + ours + "\n", "[Default Applications]\n" + ours + "\n"},
    };
    for (const auto& c : cases) {
        const fs::path list = temp.path() / "config" / "mimeapps.list";
        // The list of the case before is removed, since an empty case writes none and would
        // otherwise inherit it. The entry stays in place, which does not affect setDefault.
        fs::remove(list);
        if (!c.list.empty()) writeFile(list, c.list);
        const auto outcome = at("/opt/velmar/Tavrin").apply();
        EXPECT_EQ(readFile(list), c.after) << c.list;
        // The third list ends without a newline and gains one. In the fifth the program is named
        // second, yet the list stays as it is, because another handler comes first.
        EXPECT_EQ(outcome.setDefault, c.after != c.list) << c.list;
    }
    EXPECT_EQ(UrlSchemeRegistration::defaultHandler("[Default Applications]\nx-scheme-handler/velmar=;a.desktop;b;\n",
                                                    UrlSchemeRegistration::mimeType),
              "a.desktop");
}

}  // namespace
}  // namespace velmar
