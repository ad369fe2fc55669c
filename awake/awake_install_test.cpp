// `cmake --install` and scripts/install-awake-helper put the helper where it finds itself, with
// units that name the installed program; the script enables them through systemctl.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "awake/awake_helper.h"
#include "platform/desktop/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace velmar::awake {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

const std::string identifier = VELMAR_BUNDLE_IDENTIFIER;
const fs::path script = fs::path(VELMAR_SOURCE_DIR) / "scripts" / "install-awake-helper";

struct Outcome {
    std::optional<int> status;
    std::string output;  // standard output and error together
};

// Runs `command` through env(1), so that it may start with NAME=value settings.
Outcome run(const fs::path& folder, std::vector<std::string> command) {
    const fs::path log = folder / "output.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    command.insert(command.begin(), {"/bin/sh", "-c", "exec env \"$@\" 2>&1", "sh"});
    Outcome outcome{platform::runToExit(command, fd), {}};
    ::close(fd);
    outcome.output = readFile(log).value_or("");
    return outcome;
}

std::string unitPath(const fs::path& prefix, std::string_view kind) {
    return (prefix / "lib/systemd/system" / (AwakeHelper::label(identifier) + std::string(kind))).string();
}

// What a unit file says for `key`, as "key=value" lines; every value when it appears more often.
std::vector<std::string> values(const std::string& unit, std::string_view key) {
    std::vector<std::string> found;
    const std::string text = readFile(unit).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
            found.emplace_back(line.substr(key.size() + 1));
        start = end + 1;
    }
    return found;
}

// The installed files at `root` (the prefix, below DESTDIR when staged) for a helper that will
// run from `prefix`.
void expectInstalled(const fs::path& root, const fs::path& prefix, bool withApplication) {
    EXPECT_EQ(::access(AwakeHelper::helperPath(root).c_str(), X_OK), 0) << AwakeHelper::helperPath(root);
    EXPECT_EQ(readFile(AwakeHelper::bundleIdentifierPath(root)), identifier + "\n");
    if (withApplication) {
        EXPECT_EQ(::access(AwakeHelper::applicationPath(root).c_str(), X_OK), 0);
        // Its resources beside it, where it looks before the checkout.
        const auto pack = readFile(root / "share/velmar/resources/czech-language-pack.json");
        EXPECT_TRUE(pack);
        EXPECT_EQ(pack, readFile(fs::path(VELMAR_SOURCE_DIR) / "core/resources/czech-language-pack.json"));
    }

    const std::string service = unitPath(root, ".service");
    const std::string socket = unitPath(root, ".socket");
    EXPECT_EQ(values(service, "ExecStart"), std::vector<std::string>{AwakeHelper::helperPath(prefix).string()});
    EXPECT_EQ(values(service, "Requires"), std::vector<std::string>{AwakeHelper::socketUnitName(identifier)});
    // The socket the application connects to, started with the system's sockets.
    EXPECT_EQ(values(socket, "ListenStream"), std::vector<std::string>{AwakeHelper::socketPath(identifier).string()});
    EXPECT_EQ(values(socket, "WantedBy"), std::vector<std::string>{"sockets.target"});
    for (const auto& unit : {service, socket}) {
        EXPECT_EQ(readFile(unit).value_or("@").find('@'), std::string::npos) << unit << " is not filled in";
        EXPECT_EQ(fs::status(unit).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
}

TEST(AwakeInstall, CmakeInstallPutsTheHelperWhereItFindsItsApplicationAndUnitsNamingThePrefix) {
    testsupport::TempDir folder;
    const fs::path prefix = folder.path() / "velmar";
    const auto installed = run(folder.path(), {VELMAR_CMAKE_COMMAND, "--install", VELMAR_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.output;
    expectInstalled(prefix, prefix, true);

    // The installed helper finds its bundle and gets as far as asking systemd for its socket.
    const auto helper = run(folder.path(), {"-u", "LISTEN_FDS", AwakeHelper::helperPath(prefix)});
    EXPECT_EQ(helper.status, 1);
    EXPECT_NE(helper.output.find("no listening socket passed by systemd"), std::string::npos) << helper.output;

    // Staged for a package: the files below DESTDIR, the units naming the final place.
    const fs::path stage = folder.path() / "stage";
    const auto staged = run(folder.path(), {"DESTDIR=" + stage.string(), VELMAR_CMAKE_COMMAND, "--install",
                                            VELMAR_BUILD_DIR, "--prefix", "/opt/velmar", "--component", "awake"});
    ASSERT_EQ(staged.status, 0) << staged.output;
    expectInstalled(stage / "opt/velmar", "/opt/velmar", false);

    // systemd would split the path at the space: nothing is installed.
    const fs::path spaced = folder.path() / "with space";
    const auto refused = run(folder.path(), {VELMAR_CMAKE_COMMAND, "--install", VELMAR_BUILD_DIR, "--prefix", spaced});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("cannot name the prefix"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(spaced));
}

// One test runs the script throughout: each successful run checks the build with ninja, and two
// of those must not run side by side in one build folder.
TEST(AwakeInstall, TheScriptBuildsInstallsAndEnablesTheHelper) {
    testsupport::TempDir folder;
    const std::string buildDir = "BUILD_DIR=" VELMAR_BUILD_DIR;

    struct Refusal {
        std::string name;
        std::vector<std::string> command;
        int status;
        std::string says;
    };
    const fs::path unused = folder.path() / "unused";
    const std::vector<Refusal> refusals{
        {"unknown argument", {buildDir, script, "--prefix", unused, "--force"}, 2, "unknown argument: --force"},
        {"prefix without a folder", {buildDir, script, "--prefix"}, 2, "usage: sudo scripts/install-awake-helper"},
        {"staging needs the explicit flag", {"DESTDIR=" + unused.string(), buildDir, script, "--prefix", unused}, 2,
         "add --no-systemctl"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto outcome = run(folder.path(), r.command);
        EXPECT_EQ(outcome.status, r.status) << outcome.output;
        EXPECT_NE(outcome.output.find(r.says), std::string::npos) << outcome.output;
        EXPECT_FALSE(fs::exists(unused));
    }

    // --no-systemctl: the files only, here staged below DESTDIR for the prefix /opt/velmar.
    const fs::path stage = folder.path() / "stage";
    const auto staged = run(folder.path(), {"DESTDIR=" + stage.string(), buildDir, script, "--prefix=/opt/velmar",
                                            "--no-systemctl"});
    ASSERT_EQ(staged.status, 0) << staged.output;
    expectInstalled(stage / "opt/velmar", "/opt/velmar", true);
    EXPECT_NE(staged.output.find("not enabled (--no-systemctl)"), std::string::npos) << staged.output;

    // The default does the real thing: systemctl is called. The one on PATH here records its calls;
    // a prefix outside systemd's folders gets its units linked first.
    const fs::path bin = folder.path() / "bin";
    const fs::path calls = folder.path() / "systemctl.calls";
    testsupport::writeFile(bin / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n");
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    const fs::path prefix = folder.path() / "velmar";
    const std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    const auto enabled = run(folder.path(), {path, buildDir, script, "--prefix", prefix});
    if (::geteuid() != 0) {
        EXPECT_EQ(enabled.status, 1) << enabled.output;
        EXPECT_NE(enabled.output.find("needs root: sudo scripts/install-awake-helper"), std::string::npos)
            << enabled.output;
        EXPECT_FALSE(fs::exists(prefix));
        EXPECT_FALSE(fs::exists(calls));
        return;
    }
    ASSERT_EQ(enabled.status, 0) << enabled.output;
    expectInstalled(prefix, prefix, true);
    const std::string label = AwakeHelper::label(identifier);
    EXPECT_EQ(readFile(calls), "link " + unitPath(prefix, ".service") + " " + unitPath(prefix, ".socket") +
                                   "\ndaemon-reload\nenable --now " + label + ".socket\ntry-restart " + label +
                                   ".service\n");
    EXPECT_NE(enabled.output.find("start Velmar as " + AwakeHelper::applicationPath(prefix).string()),
              std::string::npos)
        << enabled.output;

    // A systemctl that fails stops the script with an error, before anything further is asked of it.
    fs::remove(calls);
    testsupport::writeFile(bin / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + calls.string() +
                                                  "'\n[ \"$1\" != enable ]\n");
    const auto failed = run(folder.path(), {path, buildDir, script, "--prefix", prefix});
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_EQ(readFile(calls), "link " + unitPath(prefix, ".service") + " " + unitPath(prefix, ".socket") +
                                   "\ndaemon-reload\nenable --now " + label + ".socket\n");
}

}  // namespace
}  // namespace velmar::awake
