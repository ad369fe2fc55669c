/*
 * Gives the caller a package path without symbolic links in it. A package that has none is used in
 * place under its resolved path; otherwise its contents are copied into a private staging folder,
 * with each link replaced by what it points to. The holdings are measured before the copy and set
 * a budget that the recursive copy spends, because nested links can multiply a small package many
 * times. If the copy fails, the staging folder is removed and the error passes on.
 */
#include "engine/asr-extra/form-scorer/cua_s1_forms_package.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/asr-extra/form-scorer/cua_s1_forms_manager.h"

namespace coravox {
namespace formspackage {

namespace fs = std::filesystem;

// Whether `path` (resolved) is `root` or lies below it, compared component by component.
bool liesWithin(const fs::path& path, const fs::path& root) {
    // A string prefix would accept /a/pkg2 for the root /a/pkg; as components the two differ. Both
    // paths must be resolved, since ".." is compared as plain text.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The iterator lists links to folders without entering them, so a cycle can't trap it.
bool holdsSymbolicLink(const fs::path& root) {
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (it->is_symlink()) return true;
    }
    return false;
}

// What the package holds: each resolved folder and file within it counted once, however many
// links reach it. Links that dangle or lead out are left to the copy, which reports them.
CuaS1FormsPackage::CopyBudget packageHoldings(const fs::path& root) {
    CuaS1FormsPackage::CopyBudget held;
    std::set<fs::path> seen;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path path = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        // The set ends cycles and stops double counting: two links to one 10-byte file add one
        // entry and 10 bytes.
        if (error || !liesWithin(resolved, root) || !seen.insert(resolved).second) continue;
        ++held.entries;
        if (fs::is_directory(resolved, error)) {
            for (fs::directory_iterator it(resolved, error), end; !error && it != end; it.increment(error)) {
                pending.push_back(it->path());
            }
        } else if (const std::uintmax_t size = fs::file_size(resolved, error); !error) {
            held.bytes += size;
        }
    }
    return held;
}

std::uintmax_t budgetOf(std::uintmax_t held) {
    const std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max();
    // Dividing first avoids a product that wraps round to a tiny budget.
    return held > most / CuaS1FormsPackage::copyBudgetMultiple ? most : held * CuaS1FormsPackage::copyBudgetMultiple;
}

void spend(std::uintmax_t& remaining, std::uintmax_t amount) {
    // Tested before subtracting, since an unsigned value would wrap. Spending exactly what remains
    // is allowed.
    if (amount > remaining) {
        throw CuaS1FormsError::invalidModel("Package links copy its contents more than " +
                                            std::to_string(CuaS1FormsPackage::copyBudgetMultiple) + " times over");
    }
    remaining -= amount;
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
    if (!fs::is_directory(root) || !formspackage::holdsSymbolicLink(root)) return {root, std::nullopt};
    CuaS1FormsPackage package{{}, formspackage::makeStagingFolder(stagingParent)};
    // The caller's name, not the link target's: the compiler may read it.
    fs::path name = from.filename();
    // A trailing slash leaves the filename empty: for "/x/Form.mlpackage/" the parent path
    // supplies "Form.mlpackage".
    if (name.empty()) name = from.parent_path().filename();
    package.url = *package.temporaryDirectory / name;
    try {
        const CopyBudget held = formspackage::packageHoldings(root);
        CopyBudget remaining{formspackage::budgetOf(held.entries), formspackage::budgetOf(held.bytes)};
        copyResolvingLinks(root, package.url, {}, root, remaining);
    } catch (...) {
        package.removeTemporaryDirectory();
        // The removal is noexcept, so the original error is the one that reaches the caller.
        throw;
    }
    return package;
}

// The visited set is passed by value and so holds just the folders above this one. Two sibling
// links to one folder are both copied, while a link back to an enclosing folder is a cycle.
void CuaS1FormsPackage::copyResolvingLinks(const fs::path& from, const fs::path& to, std::set<std::string> visited,
                                           const fs::path& root, CopyBudget& remaining) {
    const fs::path resolved = fs::canonical(from);
    // A link may not reach beyond the package: that would copy someone's other files.
    if (!formspackage::liesWithin(resolved, root)) {
        throw CuaS1FormsError::invalidModel("Package contains a symbolic link leading outside the package");
    }
    if (fs::is_directory(resolved)) {
        if (!visited.insert(resolved.string()).second) {
            throw CuaS1FormsError::invalidModel("Package contains a symbolic-link cycle");
        }
        // Paid before anything is written, and again for each repeated copy.
        formspackage::spend(remaining.entries, 1);
        if (!fs::create_directory(to)) {
            throw fs::filesystem_error("cannot create directory", to, std::make_error_code(std::errc::file_exists));
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(resolved)) {
            copyResolvingLinks(entry.path(), to / entry.path().filename(), visited, root, remaining);
        }
        return;
    }
    formspackage::spend(remaining.entries, 1);
    formspackage::spend(remaining.bytes, fs::file_size(resolved));
    fs::copy_file(resolved, to, fs::copy_options::none);
}

void CuaS1FormsPackage::removeTemporaryDirectory() const noexcept {
    // Errors are ignored because this also runs while another exception is being handled.
    if (!temporaryDirectory) return;
    std::error_code ignored;
    fs::remove_all(*temporaryDirectory, ignored);
}

}  // namespace coravox
