#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "platform/files/data_directory.h"
#include "tests/support/scoped_environment_variable.h"

namespace coravox::modelstest {

namespace detail {

// A temporary folder under `scratch` that anyone may write, as the shared one: a fallback there
// would succeed.
inline std::filesystem::path sharedTemporaryFolder(const std::filesystem::path& scratch, const char* name) {
    namespace fs = std::filesystem;
    const fs::path tmp = scratch / name;
    fs::create_directories(tmp);
    fs::permissions(scratch, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(tmp, fs::perms::all);
    return tmp;
}

// Stands for a user the password database does not name, for its life.
class NoPasswordHome {
public:
    NoPasswordHome()
        : previous_(platform::replacePasswordHomeLookup([] { return std::optional<std::filesystem::path>(); })) {}
    ~NoPasswordHome() { platform::replacePasswordHomeLookup(std::move(previous_)); }
    NoPasswordHome(const NoPasswordHome&) = delete;
    NoPasswordHome& operator=(const NoPasswordHome&) = delete;

private:
    platform::PasswordHomeLookup previous_;
};

}  // namespace detail

// Runs every attempt as a user without a data folder (no XDG_DATA_HOME, no HOME, no home in the
// password database) whose temporary folder, under `scratch`, anyone may write. Passes when each
// attempt refused with ModelsDirectoryError and nothing landed in that temporary folder.
//
// Any user runs it in this process, the password database's answer replaced. As root it runs a
// second time in a child that has become a uid no password entry names, the lookup left as it
// is. The child is a fresh run of the test binary, not a fork: a fork of a process whose server
// threads hold a lock (a loopback hub's, the allocator's) could hang forever.
inline void expectRefusedWithoutUserDataFolder(const std::filesystem::path& scratch,
                                               const std::vector<std::function<void()>>& attempts) {
    namespace fs = std::filesystem;
    {
        const fs::path tmp = detail::sharedTemporaryFolder(scratch, "tmp-here");
        const testsupport::ScopedEnvironmentVariable data("XDG_DATA_HOME", std::nullopt);
        const testsupport::ScopedEnvironmentVariable home("HOME", std::nullopt);
        const testsupport::ScopedEnvironmentVariable shared("TMPDIR", tmp.string());
        const detail::NoPasswordHome unnamed;
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            SCOPED_TRACE("attempt " + std::to_string(i));
            try {
                attempts[i]();
                ADD_FAILURE() << "went ahead without a data folder";
            } catch (const MLModelConfigurationUtils::ModelsDirectoryError&) {
            } catch (...) {
                ADD_FAILURE() << "failed otherwise: " << describeError(std::current_exception());
            }
        }
        EXPECT_TRUE(fs::is_empty(tmp));
    }
    if (::geteuid() != 0) return;

    const fs::path tmp = detail::sharedTemporaryFolder(scratch, "tmp");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("XDG_DATA_HOME");
            ::unsetenv("HOME");
            ::setenv("TMPDIR", tmp.c_str(), 1);
            // A uid no password entry names.
            if (::setgid(54321) != 0 || ::setuid(54321) != 0) std::_Exit(3);
            std::size_t refused = 0;
            for (const auto& attempt : attempts) {
                try {
                    attempt();
                } catch (const MLModelConfigurationUtils::ModelsDirectoryError&) {
                    ++refused;
                } catch (...) {
                }
            }
            // The fresh run has a scratch folder of its own, so it checks it itself.
            std::error_code error;
            const bool nothingLanded = fs::is_empty(tmp, error) && !error;
            std::_Exit(refused == attempts.size() && nothingLanded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace coravox::modelstest
