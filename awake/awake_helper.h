#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmar::awake {

// Everything the application and the awake helper agree on; both derive every name from the
// application's bundle identifier, so nothing is configured twice.
struct AwakeHelper {
    static constexpr std::int64_t version = 1;
    static constexpr std::string_view executableName = "VelmarAwakeHelper";

    // The helper's service name: the identifier followed by ".awake". Input is taken as it is.
    static std::string label(std::string_view appBundleID);
    // The name under which the helper's service is registered: label followed by ".plist".
    static std::string plistName(std::string_view appBundleID);

    // Linux: the systemd units that run the helper ("<label>.socket", "<label>.service") and the
    // socket it listens on, created by systemd ("/run/<label>.sock").
    static std::string socketUnitName(std::string_view appBundleID);
    static std::string serviceUnitName(std::string_view appBundleID);
    static std::filesystem::path socketPath(std::string_view appBundleID);

    // Linux: the application folder (the "bundle"). The helper executable lies two folders below
    // it, at "libexec/velmar/VelmarAwakeHelper"; the application binary at "bin/Tavrin"; the
    // bundle identifier, one line, in "share/velmar/bundle-identifier".
    static std::filesystem::path helperPath(const std::filesystem::path& bundle);
    static std::filesystem::path applicationPath(const std::filesystem::path& bundle);
    static std::filesystem::path bundleIdentifierPath(const std::filesystem::path& bundle);
};

}  // namespace velmar::awake
