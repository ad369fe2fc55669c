#pragma once

#include <filesystem>
#include <string_view>

namespace coravox::PocketTtsFiles {

// Who may read a file that `replaceFile` writes.
enum class NewFileAccess {
    everyone,  // as the umask allows, like any file written anew, also over an older one
    owner,     // personal data such as a voice print: 0600 when new; a replaced file keeps its mode
               // but never wider than 0600 (its owner's read and write bits only)
};

// Writes the bytes to a new file beside `target`, flushes it and renames it over the target, so a
// reader sees the old file or the new and a failed write leaves the old one as it was. Its
// permission bits are those `access` names. Failures throw std::filesystem::filesystem_error
// ("Cannot create a file beside the <subject>", "Cannot write the <subject>", "Cannot flush the
// <subject>", "Cannot replace the <subject>") with the errno of the step; nothing is left beside.
void replaceFile(const std::filesystem::path& target, std::string_view bytes, std::string_view subject,
                 NewFileAccess access = NewFileAccess::everyone);

}  // namespace coravox::PocketTtsFiles
