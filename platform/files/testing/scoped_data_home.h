#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform::testing {

// Points XDG_DATA_HOME at a fresh temporary folder for the life of the object, so that the
// stores' default locations land there, and puts the previous value back afterwards.
class ScopedDataHome {
public:
    ScopedDataHome() {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) previous_ = previous;
        ::setenv("XDG_DATA_HOME", temp_.path().c_str(), 1);
    }
    ~ScopedDataHome() {
        if (previous_) ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

    const std::filesystem::path& path() const { return temp_.path(); }

private:
    testsupport::TempDir temp_;
    std::optional<std::string> previous_;
};

// The permission bits of a path, for comparing with 0700 and 0600.
inline std::filesystem::perms permissionsOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

}  // namespace platform::testing
