/*
 * Turns a model package into one without symbolic links, copying it only when it holds some.
 * prepare() resolves the package path, looks for links, makes a private folder and lets
 * copyResolvingLinks() fill it from the top down. The resolved root is passed along unchanged and
 * every path met is resolved and compared with it before anything is copied. The returned value
 * names the staging folder, and its holder must call removeTemporaryDirectory().
 */
#include "engine/asr-extra/forms/cua_s1_forms_package.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "engine/asr-extra/forms/cua_s1_forms_manager.h"

namespace coravox {
namespace formspackage {

namespace fs = std::filesystem;

// Whether `path` (resolved) is `root` or lies below it, compared component by component.
bool liesWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    // Comparing whole components keeps /a/forms-old from passing as part of /a/forms, which a
    // plain text prefix would allow.
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool holdsSymbolicLink(const fs::path& root) {
    // The iterator does not follow folder links by default, so this ends even when the package
    // contains a cycle.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (it->is_symlink()) return true;
    }
    return false;
}

// A fresh folder only this user can enter; mkdtemp picks a name no one else holds.
fs::path makeStagingFolder(const fs::path& parent) {
    std::string pattern = (parent / "coravox-forms-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a staging folder", parent, std::error_code(errno, std::generic_category()));
    }
    return fs::path(buffer.data());
}

}  // namespace formspackage

namespace fs = std::filesystem;

CuaS1FormsPackage CuaS1FormsPackage::prepare(const fs::path& from, const fs::path& stagingParent) {
    const fs::path root = fs::canonical(from);
    // A location that is not a folder, or holds no link, is used in place, and the caller then has
    // nothing to remove.
    if (!fs::is_directory(root) || !formspackage::holdsSymbolicLink(root)) return {root, std::nullopt};
    CuaS1FormsPackage package{{}, formspackage::makeStagingFolder(stagingParent)};
    // The caller's name, not the link target's: the compiler may read it.
    fs::path name = from.filename();
    // A trailing slash makes filename() empty: for dir/forms.mlpackage/ the name comes from the
    // parent path instead.
    if (name.empty()) name = from.parent_path().filename();
    package.url = *package.temporaryDirectory / name;
    try {
        copyResolvingLinks(root, package.url, {}, root);
    } catch (...) {
        package.removeTemporaryDirectory();
        throw;
    }
    return package;
}

void CuaS1FormsPackage::copyResolvingLinks(const fs::path& from, const fs::path& to, std::set<std::string> visited,
                                           const fs::path& root) {
    const fs::path resolved = fs::canonical(from);
    // A link may not reach beyond the package: that would copy someone's other files.
    if (!formspackage::liesWithin(resolved, root)) {
        throw CuaS1FormsError::invalidModel("Package contains a symbolic link leading outside the package");
    }
    if (fs::is_directory(resolved)) {
        // Only folders on the current way down are in the set, so meeting one again means a cycle.
        // A link Data/up to ".." resolves to the root, which was entered first, and is refused.
        if (!visited.insert(resolved.string()).second) {
            throw CuaS1FormsError::invalidModel("Package contains a symbolic-link cycle");
        }
        // create_directory returns false for an existing folder; raising an error then avoids
        // merging two sources.
        if (!fs::create_directory(to)) {
            throw fs::filesystem_error("cannot create directory", to, std::make_error_code(std::errc::file_exists));
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(resolved)) {
            copyResolvingLinks(entry.path(), to / entry.path().filename(), visited, root);
        }
        return;
    }
    fs::copy_file(resolved, to, fs::copy_options::none);
}

void CuaS1FormsPackage::removeTemporaryDirectory() const noexcept {
    if (!temporaryDirectory) return;
    std::error_code ignored;
    fs::remove_all(*temporaryDirectory, ignored);
}

}  // namespace coravox
