// tavrin-developer-key started as a user starts it, against the session's keyring: what it says
// and leaves in the settings file when that file cannot take the change, is a link into a dotfiles
// folder, or was made read-only.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/testing/program_folders.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class DeveloperKeyToolDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment = testing::ownFolders(root.path());
        std::filesystem::create_directories(settingsFile().parent_path());
    }

    std::filesystem::path settingsFile() const { return root.path() / "config" / "Tavrin" / "defaults.json"; }

    // Runs the tool for Soniox with a key on standard input; with `fileSizeLimit`, every file it
    // writes may grow to that many bytes only, so writing past it fails with EFBIG as on a file
    // system that has no room left.
    ToolRun run(std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        if (fileSizeLimit) {
            tool.setChildProcessModifier([limit = *fileSizeLimit] {
                // As a shell's "ulimit -f" leaves it: a write past the limit sends SIGXFSZ,
                // which ends a program that does not ignore it.
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit bytes{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &bytes);
            });
        }
        tool.start(VELMAR_DEVELOPER_KEY_TOOL, {"soniox"});
        EXPECT_TRUE(tool.waitForStarted(5000)) << tool.errorString().toStdString();
        tool.write("soniox-key-on-a-full-disk\n");
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(20000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        return {tool.exitCode(), tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testsupport::TempDir root;
    QProcessEnvironment environment;
};

constexpr const char* kAccountMode = R"({"credentialMode":"account"})";

TEST_F(DeveloperKeyToolDesktopTest, AWriteThatFailsIsToldAndTheSettingsStayAsTheyWere) {
    {
        std::ofstream(settingsFile()) << kAccountMode;
    }
    // Room for the file as it is, none for what the tool writes.
    const ToolRun result = run(std::string_view(kAccountMode).size());
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "") << "a success line for a change that was not stored";
    EXPECT_NE(result.err.find("tavrin-developer-key: the Soniox key is in the keyring, but " + settingsFile().string() +
                              " could not be written ("),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(contentOf(settingsFile()), kAccountMode);
    for (const auto& entry : std::filesystem::directory_iterator(settingsFile().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "defaults.json") << "a half-written file is left";
    }

    // With room again the same run chooses the key.
    const ToolRun again = run();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(contentOf(settingsFile())).at("credentialMode"), "developerKey");
}

TEST_F(DeveloperKeyToolDesktopTest, ASettingsFileKeptAsALinkIsWrittenThroughIt) {
    const std::filesystem::path dotfiles = root.path() / "home" / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    {
        std::ofstream(dotfiles / "tavrin.json") << kAccountMode;
    }
    std::filesystem::create_symlink("../../home/dotfiles/tavrin.json", settingsFile());

    const ToolRun result = run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(std::filesystem::is_symlink(settingsFile())) << "the link was replaced by a file";
    EXPECT_EQ(std::filesystem::read_symlink(settingsFile()), "../../home/dotfiles/tavrin.json");
    const auto stored = nlohmann::json::parse(contentOf(dotfiles / "tavrin.json"));
    EXPECT_EQ(stored.at("credentialMode"), "developerKey");
    EXPECT_EQ(stored.at("provider"), "soniox");
    // Nothing of the write is left beside the link or the target.
    for (const auto& folder : {settingsFile().parent_path(), dotfiles}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file == "defaults.json" || file == "tavrin.json") << file;
        }
    }
}

TEST_F(DeveloperKeyToolDesktopTest, AReadOnlySettingsFileIsLeftAloneAndTheUserTold) {
    {
        std::ofstream(settingsFile()) << kAccountMode;
    }
    std::filesystem::permissions(settingsFile(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);

    const ToolRun result = run();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(settingsFile().string() + " could not be written (the file is read-only)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(contentOf(settingsFile()), kAccountMode);
    struct stat info {};
    ASSERT_EQ(::stat(settingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace velmar
