/*
 * Builds the path of the user's store folder from the platform's data directory and a name chosen
 * by build identifier, without creating anything on disk.
 */
#include "app/stores/app_data_folder.h"

#include <system_error>

#include "platform/files/data_directory.h"

#ifndef VELMAR_BUNDLE_IDENTIFIER
#define VELMAR_BUNDLE_IDENTIFIER ""
#endif

namespace velmar {

std::string appDataFolderName(std::optional<std::string_view> bundleIdentifier) {
    // An absent identifier compares unequal to the constant, so it needs no check of its own.
    return bundleIdentifier == kPreviewBundleIdentifier ? "Tavrin Preview" : "Tavrin";
}

std::filesystem::path appDataFolder(std::optional<std::string_view> bundleIdentifier) {
    const std::optional<std::filesystem::path> support = platform::applicationSupportDirectory();
    if (!support) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "no data folder for the user (neither $XDG_DATA_HOME nor a home folder)");
    }
    // The empty last component adds the separator: a support directory of /d with no identifier
    // gives /d/Tavrin/.
    return *support / appDataFolderName(bundleIdentifier) / "";
}

std::optional<std::string> mainBundleIdentifier() {
    constexpr std::string_view identifier = VELMAR_BUNDLE_IDENTIFIER;
    if (identifier.empty()) return std::nullopt;
    return std::string(identifier);
}

}  // namespace velmar
