/*
 * Builds the error for a failed file operation, from a code passed in or from errno as the last
 * failed call left it.
 */
#include "platform/files/file_error.h"

#include <cerrno>

namespace platform {

FileError::FileError(std::error_code code, std::string_view operation, const std::filesystem::path& path)
    : std::system_error(code, std::string(operation) + " " + path.string()), path_(path) {}

void throwFileError(std::string_view operation, const std::filesystem::path& path) {
    throw FileError(std::error_code(errno, std::generic_category()), operation, path);
}

}  // namespace platform
