#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Paths that the model hub names (listing entries, file paths) meet the disk only through
// these checks: a hub reply must never place or remove anything outside a repository folder.
namespace coravox::ModelHub {

// A relative path of "/"-separated components, none of them empty, "." or "..", with no
// backslash and no NUL.
bool isSafeHubPath(std::string_view path);

// `folder` joined with the hub path, when the path is safe and the result lies strictly below
// the folder also after the symbolic links already on disk are followed; none otherwise (a
// dangling link on the way is refused, since writing through it would create its target).
std::optional<std::filesystem::path> hubPathDestination(const std::filesystem::path& folder,
                                                        std::string_view path);

// A hub path refused by the checks above. Not retried: asking again brings the same reply.
class UnsafeHubPathError : public std::runtime_error {
public:
    explicit UnsafeHubPathError(std::string path);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// hubPathDestination, or UnsafeHubPathError.
std::filesystem::path requireHubPathDestination(const std::filesystem::path& folder, std::string_view path);

}  // namespace coravox::ModelHub
