#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hub/models/remote_file.h"

// A repository folder without revision marker, met by a download at a pinned revision: the
// files whose content the hub's identifiers confirm are kept, the rest removed, and the folder
// marked. Synchronous, on the caller's thread; logs nothing.
namespace coravox::ModelHub {

// What an unmarked folder holds, paths relative to it with "/" between levels.
struct LegacyCacheInventory {
    std::set<std::string> compiled;  // ".mlmodelc" folders ("" when the folder itself is one)
    std::set<std::string> regular;   // regular files outside them, partial files left out

    friend bool operator==(const LegacyCacheInventory&, const LegacyCacheInventory&) = default;
};

// None at "main", when the marker exists or when the folder is missing or no folder. Throws
// the error of reading an item's attributes other than no such file.
std::optional<LegacyCacheInventory> legacyCacheInventory(const std::filesystem::path& folder,
                                                         std::string_view revision);

// Keeps the listed files that match their identifiers, removes everything else the inventory
// found (whole compiled model folders) with the partial files of the listed ones, then writes
// the marker for `revision`. Does nothing when the inventory gives none. Throws the first
// failure of the inventory, a verification, a removal (other than no such file), the folder's
// creation or the marker's write.
void adoptLegacyCache(const std::filesystem::path& folder, std::string_view revision,
                      const std::vector<RemoteFile>& files, const std::optional<std::string>& subPath);

// Whether `local` is a regular file of the listed size whose SHA-256 (large-file storage) or
// git blob SHA-1 equals the listed identifier. Throws read failures other than no such file.
bool localFileMatches(const RemoteFile& file, const std::filesystem::path& local);

// A SHA-1 computation that can be fed in pieces.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(Sha1&& other) noexcept;
    Sha1& operator=(Sha1&& other) noexcept;
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(std::string_view bytes);
    // Lower-case hexadecimal; the computation is used up.
    std::string finishHex();

private:
    void* context_;
};

// The file's digest as lower-case hexadecimal, read in 1 MiB chunks; throws
// std::filesystem::filesystem_error when it cannot be opened or read.
std::string sha256HexDigest(const std::filesystem::path& file);
// `hash` already fed with what precedes the content (the git blob header).
std::string sha1HexDigest(const std::filesystem::path& file, Sha1 hash);

}  // namespace coravox::ModelHub
