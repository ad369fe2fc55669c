#pragma once

#include <filesystem>
#include <string_view>

namespace coravox::PocketTtsFiles {

// Who may read a file that `replaceFile` creates. A file it replaces keeps its own mode.
enum class NewFileAccess {
    everyone,  // as the umask allows, like any written file
    owner,     // 0600: personal data such as a voice print
};

// Writes the bytes to a new file beside `target`, flushes it and renames it over the target, so a
// reader sees the old file or the new and a failed write leaves the old one as it was. The new
// file takes the replaced file's permission bits, or those `access` names when there was none.
// Failures throw std::filesystem::filesystem_error ("Cannot create a file beside the <subject>",
// "Cannot write the <subject>", "Cannot flush the <subject>", "Cannot replace the <subject>") with
// the errno of the step; nothing is left beside.
void replaceFile(const std::filesystem::path& target, std::string_view bytes, std::string_view subject,
                 NewFileAccess access = NewFileAccess::everyone);

}  // namespace coravox::PocketTtsFiles
