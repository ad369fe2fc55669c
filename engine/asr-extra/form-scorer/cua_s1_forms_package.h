#pragma once

#include <cstdint>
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

    // What a copy may still make: entries (folders and files) and bytes.
    struct CopyBudget {
        std::uintmax_t entries = 0;
        std::uintmax_t bytes = 0;
    };
    // How many times over the copy may hold what the package holds, each folder and file that
    // links reach counted once. Links to one folder from several places copy it once for each,
    // and nested ones multiply that; a real package stays far below.
    static constexpr std::uintmax_t copyBudgetMultiple = 16;

    // The package with links in its own path resolved; copied below `stagingParent` when it
    // holds a link. File system errors pass on; a cycle, a link out of the package or a copy
    // beyond its budget is CuaS1FormsError::invalidModel. On failure no staging folder is left.
    static CuaS1FormsPackage prepare(
        const std::filesystem::path& from,
        const std::filesystem::path& stagingParent = std::filesystem::temp_directory_path());

    // Copies `from` to `to` with links followed. `visited` holds the resolved directories on the
    // way down (by value: siblings do not see each other); targets must lie within `root`. Each
    // entry made and each byte copied is taken from `remaining`; one that it no longer holds
    // stops the copy with CuaS1FormsError::invalidModel.
    static void copyResolvingLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::set<std::string> visited, const std::filesystem::path& root,
                                   CopyBudget& remaining);

    // Removes the staging folder, if any; never fails.
    void removeTemporaryDirectory() const noexcept;
};

}  // namespace coravox
