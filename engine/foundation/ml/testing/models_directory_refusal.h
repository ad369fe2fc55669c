#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/foundation/ml/ml_model_configuration_utils.h"

namespace coravox::modelstest {

// Runs every attempt in a child process that has become a user without a data folder (no
// XDG_DATA_HOME, no HOME, no password entry) whose temporary folder, under `scratch`, anyone may
// write, as the shared one: a fallback there would succeed. Passes when each attempt refused with
// ModelsDirectoryError and nothing landed in that temporary folder. Becoming such a user takes
// root, as CI runs. The child is a fresh run of the test binary, not a fork: a fork of a process
// whose server threads hold a lock (a loopback hub's, the allocator's) could hang forever.
inline void expectRefusedWithoutUserDataFolder(const std::filesystem::path& scratch,
                                               const std::vector<std::function<void()>>& attempts) {
    namespace fs = std::filesystem;
    ASSERT_EQ(::geteuid(), 0u) << "needs root to become a user without a password entry";
    const fs::path tmp = scratch / "tmp";
    fs::create_directories(tmp);
    fs::permissions(scratch, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(tmp, fs::perms::all);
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
