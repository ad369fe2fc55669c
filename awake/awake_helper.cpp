/*
 * Derives service names by appending a suffix to the label, and bundle paths by joining fixed
 * parts to the given root, all as pure text work that neither touches the disk nor checks that a
 * path exists.
 */
#include "awake/awake_helper.h"

namespace velmar::awake {

std::string AwakeHelper::label(std::string_view appBundleID) {
    return std::string(appBundleID) + ".awake";
}

std::string AwakeHelper::plistName(std::string_view appBundleID) {
    return label(appBundleID) + ".plist";
}

std::string AwakeHelper::socketUnitName(std::string_view appBundleID) {
    return label(appBundleID) + ".socket";
}

std::string AwakeHelper::serviceUnitName(std::string_view appBundleID) {
    return label(appBundleID) + ".service";
}

std::filesystem::path AwakeHelper::socketPath(std::string_view appBundleID) {
    // The suffix joins the string before the path does, so "org.example.app" gives
    // "/run/org.example.app.awake.sock" and not a separate ".sock" component.
    return std::filesystem::path("/run") / (label(appBundleID) + ".sock");
}

std::filesystem::path AwakeHelper::helperPath(const std::filesystem::path& bundle) {
    return bundle / "libexec" / "velmar" / executableName;
}

std::filesystem::path AwakeHelper::applicationPath(const std::filesystem::path& bundle) {
    return bundle / "bin" / "Tavrin";
}

std::filesystem::path AwakeHelper::bundleIdentifierPath(const std::filesystem::path& bundle) {
    return bundle / "share" / "velmar" / "bundle-identifier";
}

}  // namespace velmar::awake
