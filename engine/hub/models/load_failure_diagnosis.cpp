/*
 * Logs, after a failed model load, whether files on disk are smaller than the hub says they should
 * be. diagnoseLoadFailure lists the wanted paths through HFTreeLister, gives the result to
 * truncatedFiles together with the model's folder, and logs one message: a warning if the listing
 * failed, otherwise an error with the verdict.
 */
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/models/hf_tree_lister.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/models/remote_file.h"

namespace coravox::ModelHub {
namespace {

// The "/" test keeps lookalikes out: "Model.mlmodelc.bak" starts with "Model.mlmodelc", but its
// next character is ".".
bool isPathOrInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += ", ";
        text += entry;
    }
    return text;
}

}  // namespace

void diagnoseLoadFailure(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& names,
                         const TransferContext& context) {
    // The published sizes come from the hub, so offline there is nothing to compare with and
    // nothing is logged.
    if (offlineMode()) return;
    const std::filesystem::path folder = directory / std::filesystem::path(std::string(folderName(repo)));
    const std::string revision = ModelRegistry::applyRevisionOverrides(remotePath(repo), coravox::revision(repo));
    const std::optional<std::string> sub =
        subPath(repo) ? std::optional<std::string>(std::string(*subPath(repo))) : std::nullopt;
    std::vector<std::string> wanted;
    // The listing gives paths from the repository root, so with sub-path "160ms" the name
    // "vocab.json" becomes "160ms/vocab.json".
    for (const std::string& name : names) wanted.push_back(sub ? *sub + "/" + name : name);

    // A wanted compiled folder brings in everything below it; the folders above a wanted
    // path are walked to reach it.
    const HFTreeLister::Include include = [&wanted](const std::string& path, bool isDirectory) {
        for (const std::string& want : wanted) {
            if (isPathOrInside(path, want)) return true;
            // Only a directory can lead on to a wanted path; a file of that name is left out.
            if (isDirectory && isPathOrInside(want, path)) return true;
        }
        return false;
    };
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    std::vector<RemoteFile> files;
    try {
        files = HFTreeLister::listTree(remotePath(repo), revision, sub.value_or(""), include,
                                       [&](const std::string& url) {
                                           return HFTreeLister::fetchPage(url, session(), context.stop, environment);
                                       });
    } catch (...) {
        // Whatever the listing throws ends here as a warning, so the diagnosis does not put an
        // error of its own in place of the load failure.
        logger().warning("Load-failure size diagnosis unavailable: " + describeError(std::current_exception()));
        return;
    }

    // `folder` already stands for the sub-path, so `sub` is passed along to be dropped from the
    // listed paths.
    const std::vector<std::string> truncated = truncatedFiles(files, folder, sub);
    const std::string repoName(folderName(repo));
    if (truncated.empty()) {
        // Counts listed files, not names: one compiled folder of three files and a config.json
        // make 4.
        logger().error("Load still failing but all " + std::to_string(files.size()) + " required " + repoName +
                       " files match their published HuggingFace sizes \u2014 the download is intact and "
                       "re-downloading cannot fix this. The model likely cannot run on this hardware/OS (see "
                       "issue #828); try a different precision or variant.");
    } else {
        logger().error("Load still failing and " + std::to_string(truncated.size()) + " " + repoName +
                       " file(s) are smaller than their published HuggingFace size \u2014 the cache is truncated; "
                       "clear it (ModelHub.clearCache) and re-download: " +
                       joined(truncated));
    }
}

}  // namespace coravox::ModelHub
