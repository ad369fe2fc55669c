#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// The preview build, which shows the workspace alone, keeps its data apart.
inline constexpr std::string_view kPreviewBundleIdentifier = "cz.tavrin.workspace-preview";

// "Tavrin Preview" for exactly the preview build's identifier, "Tavrin" for any other or none.
std::string appDataFolderName(std::optional<std::string_view> bundleIdentifier);

// The folder of every local store file: the Application Support directory followed by the folder
// name. Only computes the location, marked as a folder by its trailing separator. Throws
// std::system_error when the user has no data folder.
std::filesystem::path appDataFolder(std::optional<std::string_view> bundleIdentifier);

// The identifier this build was made with.
std::optional<std::string> mainBundleIdentifier();

}  // namespace velmar
