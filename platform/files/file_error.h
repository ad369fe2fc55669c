#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A failed file operation. The text names the operation and the path, followed by the system's
// reason, for example "cannot write /home/u/.local/share/Tavrin/history.json: No space left on
// device".
class FileError : public std::system_error {
public:
    FileError(std::error_code code, std::string_view operation, const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Throws FileError with the current errno.
[[noreturn]] void throwFileError(std::string_view operation, const std::filesystem::path& path);

}  // namespace platform
