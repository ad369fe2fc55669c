#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace coravox {

// A model package made ready for the compiler. A package that holds symbolic links is copied
// with each link replaced by its target into a private staging folder (mkdtemp, mode 0700);
// links whose target lies outside the package are refused, so nothing from elsewhere on the
// disk is copied. The holder removes the staging folder once compilation is over.
struct CuaS1FormsPackage {
    std::filesystem::path url;                              // what the compiler is given
    std::optional<std::filesystem::path> temporaryDirectory;  // the staging folder, when a copy was made

    // The package with links in its own path resolved; copied below `stagingParent` when it
    // holds a link. File system errors pass on; a cycle or a link out of the package is
    // CuaS1FormsError::invalidModel. On failure no staging folder is left.
    static CuaS1FormsPackage prepare(
        const std::filesystem::path& from,
        const std::filesystem::path& stagingParent = std::filesystem::temp_directory_path());

    // Copies `from` to `to` with links followed. `visited` holds the resolved directories on the
    // way down (by value: siblings do not see each other); targets must lie within `root`.
    static void copyResolvingLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::set<std::string> visited, const std::filesystem::path& root);

    // Removes the staging folder, if any; never fails.
    void removeTemporaryDirectory() const noexcept;
};

}  // namespace coravox
