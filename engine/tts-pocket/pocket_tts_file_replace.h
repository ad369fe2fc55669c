#pragma once

#include <filesystem>
#include <string_view>

namespace coravox::PocketTtsFiles {

// Writes the bytes to a new file beside `target` (mode as the umask allows, like any written
// file), flushes it and renames it over the target, so a reader sees the old file or the new and
// a failed write leaves the old one as it was. Failures throw std::filesystem::filesystem_error
// ("Cannot create a file beside the <subject>", "Cannot write the <subject>", "Cannot flush the
// <subject>", "Cannot replace the <subject>") with the errno of the step; nothing is left beside.
void replaceFile(const std::filesystem::path& target, std::string_view bytes, std::string_view subject);

}  // namespace coravox::PocketTtsFiles
