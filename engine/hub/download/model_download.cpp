/*
 * Brings a model repository, or one sub-path of it, into a local folder, and also fetches single
 * resources into memory. A download turns the required names into path prefixes, lists the hub's
 * tree through a filter, lets prepareFolder settle files and destinations, transfers them one by
 * one and finally checks that the required names are there. The filters judge directories and
 * files differently: a directory passes if something wanted may lie below it. Another step widens
 * a listing with what an older cache in the folder holds. Each entry point that fetches content
 * checks for offline mode before its first request.
 */
#include "engine/hub/download/model_download.h"

#include <algorithm>

#include "engine/hub/models/cache_adoption.h"
#include "engine/hub/download/download_steps.h"
#include "engine/hub/models/hf_tree_lister.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_formats.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/download/repository_folder_lock.h"

namespace coravox::ModelHub {

namespace {

bool endsWithAny(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [text](std::string_view s) { return text.ends_with(s); });
}

// True for a bundle and for what lies inside it: "a/X.mlmodelc" matches by its ending,
// "a/X.mlmodelc/w.bin" by the part with the slash. The slash keeps "X.mlmodelcache/y" out.
bool isInBundle(std::string_view path) {
    return endsWithAny(path, {".mlmodelc", ".mlpackage"}) || path.find(".mlmodelc/") != std::string_view::npos ||
           path.find(".mlpackage/") != std::string_view::npos;
}

// The result points into the argument, which has to outlive it. A path without a slash comes back
// whole.
std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path inside the directory `prefix` (which ends with "/"), or `prefix` lies inside `path`.
bool leadsTo(std::string_view path, std::string_view prefix) {
    // For the prefix "v2/Enc.mlmodelc/", the path "v2/Enc.mlmodelc/weights" passes the first test
    // and the parent "v2" the second. The added slash keeps a mere "v" from passing.
    return path.starts_with(prefix) || std::string_view(prefix).starts_with(std::string(path) + "/");
}

// The empty string makes the listing start at the root.
std::string subPathOf(Repo repo) {
    const std::optional<std::string_view> sub = subPath(repo);
    return sub ? std::string(*sub) : std::string();
}

// Keeps "no sub-path" distinct, where subPathOf turns it into an empty string.
std::optional<std::string> optionalSubPath(Repo repo) {
    const std::optional<std::string_view> sub = subPath(repo);
    return sub ? std::optional<std::string>(std::string(*sub)) : std::nullopt;
}

}  // namespace

// Decides what the listing keeps. The prefixes must end in "/" and already contain the sub-path,
// as download builds them; an empty list of prefixes sets no limit by name.
bool isRequiredEntry(std::string_view path, bool isDirectory, const std::optional<std::string>& subPath,
                     const std::vector<std::string>& prefixes) {
    const std::string withSlash = std::string(path) + "/";
    const auto any = [&](auto predicate) { return std::any_of(prefixes.begin(), prefixes.end(), predicate); };
    if (isDirectory) {
        if (!subPath) return prefixes.empty() || any([&](const std::string& l) { return leadsTo(path, l); });
        // Bundles need a rule of their own, because the test below accepts any directory under the
        // sub-path. With the sub-path "v2" and the prefix "v2/Enc.mlmodelc/", "v2/Dec.mlmodelc" is
        // turned away here although it begins with "v2/".
        if (isInBundle(path) && !prefixes.empty()) {
            return any([&](const std::string& l) {
                return std::string_view(withSlash).starts_with(l) || l.starts_with(withSlash);
            });
        }
        return path == *subPath || path.starts_with(*subPath + "/") ||
               any([&](const std::string& l) { return leadsTo(path, l); });
    }
    // A required plain file such as "vocab.bin" has become the prefix "vocab.bin/", which is why
    // the path is also compared with its slash added. Files ending in .json and .txt come along
    // unnamed.
    if (!subPath) {
        return prefixes.empty() ||
               any([&](const std::string& l) { return path.starts_with(l) || l == withSlash; }) ||
               endsWithAny(path, {".json", ".txt"});
    }
    if (!path.starts_with(*subPath + "/")) return false;
    // Loose .json, .model and .bin files under the sub-path come along unnamed. Inside a bundle
    // the prefix alone counts, so the .bin files of a bundle nobody asked for stay out.
    return prefixes.empty() || any([&](const std::string& l) { return path.starts_with(l); }) ||
           (!isInBundle(path) && endsWithAny(path, {".json", ".model", ".bin"}));
}

bool isInventoryEntry(std::string_view path, bool isDirectory, const std::optional<std::string>& subPath,
                      const std::set<std::string>& compiled, const std::set<std::string>& regular) {
    // The inventory's names are relative to the sub-path, so the listed path has to be brought to
    // the same form before comparing.
    const std::string relative = relativePath(path, subPath);
    const std::string withSlash = relative + "/";
    for (const std::string& c : compiled) {
        // A compiled entry takes in all that lies below it: "Enc.mlmodelc" accepts
        // "Enc.mlmodelc/model.mil". An empty entry accepts every path.
        if (c.empty() || c == relative || relative.starts_with(c + "/")) return true;
        // Lets the parents through as well: for "a/Enc.mlmodelc" the directory "a" must pass, or
        // the bundle would not be reached.
        if (isDirectory && c.starts_with(withSlash)) return true;
    }
    if (regular.contains(relative)) return true;
    return isDirectory &&
           std::any_of(regular.begin(), regular.end(), [&](const std::string& r) { return r.starts_with(withSlash); });
}

// Returns the listing followed by the hub files that match what the older cache holds. Without an
// inventory it comes back unchanged and no page is fetched.
std::vector<RemoteFile> addingLegacyCounterparts(const std::vector<RemoteFile>& listing,
                                                 const std::filesystem::path& folder, Repo repo,
                                                 std::string_view revision,
                                                 const std::optional<std::string>& subPath, bool rootLookup,
                                                 const platform::HttpClient& session, const TransferContext& context) {
    const std::optional<LegacyCacheInventory> inventory = legacyCacheInventory(folder, revision);
    if (!inventory) return listing;
    const HFTreeLister::Fetch fetch = detail::pageFetcher(session, context);
    std::vector<RemoteFile> counterparts = HFTreeLister::listTree(
        remotePath(repo), revision, subPath.value_or(""),
        [&](const std::string& path, bool isDirectory) {
            return isInventoryEntry(path, isDirectory, subPath, inventory->compiled, inventory->regular);
        },
        fetch);

    // With a sub-path, loose files of the old cache may have come from the repository root. Only
    // names without a slash that neither listing contains are looked for there, and no request is
    // made if none is left.
    if (rootLookup && subPath) {
        std::set<std::string> relative;
        for (const RemoteFile& file : listing) relative.insert(relativePath(file.path, subPath));
        for (const RemoteFile& file : counterparts) relative.insert(relativePath(file.path, subPath));
        std::set<std::string> missing;
        for (const std::string& path : inventory->regular) {
            if (path.find('/') == std::string::npos && !relative.contains(path)) missing.insert(path);
        }
        if (!missing.empty()) {
            std::vector<RemoteFile> root = HFTreeLister::listTree(
                remotePath(repo), revision, "",
                [&](const std::string& path, bool isDirectory) { return !isDirectory && missing.contains(path); },
                fetch);
            counterparts.insert(counterparts.end(), root.begin(), root.end());
        }
    }

    std::vector<RemoteFile> result = listing;
    std::set<std::string> taken;
    for (const RemoteFile& file : listing) taken.insert(file.path);
    for (RemoteFile& file : counterparts) {
        // insert reports false for a path already taken, so the original entry wins over its
        // counterpart and a file found twice is added once.
        if (taken.insert(file.path).second) result.push_back(std::move(file));
    }
    return result;
}

// The additional names join the built-in ones before anything else happens, so they are filtered
// for, looked up at the root and checked at the end in the same way.
void download(Repo repo, const std::filesystem::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const ProgressHandler& progressHandler, const TransferContext& context,
              const std::optional<platform::HttpClientOptions>& configuration) {
    const std::string folderText(folderName(repo));
    const Environment& environment = detail::environmentOf(context);
    std::set<std::string> names = ModelNames::requiredModelNames(
        repo, variant ? std::optional<std::string_view>(*variant) : std::nullopt, environment);
    names.insert(additionalModelNames.begin(), additionalModelNames.end());
    // Both checks come before the session and the lock, so a refused call neither waits for
    // another download nor contacts the hub.
    ensureFormatsOpen(repo, names);
    ensureOnline("download", folderText);
    logger().info("Downloading " + folderText + " from HuggingFace...");

    const detail::DownloadSession session(configuration);
    const std::filesystem::path folder = to / folderText;
    // Held to the end: a second download of the folder finds what this one placed.
    const RepositoryFolderLock folderLock(folder, context.stop, context.sleep);
    // The override is applied once, and the same revision serves the listings and each transfer,
    // so the sizes listed belong to the bytes fetched.
    const std::string hubRevision = ModelRegistry::applyRevisionOverrides(remotePath(repo), coravox::revision(repo));
    const std::optional<std::string> sub = optionalSubPath(repo);
    std::vector<std::string> prefixes;
    // "Enc.mlmodelc" under "v2" becomes "v2/Enc.mlmodelc/". The closing slash keeps a neighbour
    // such as "Enc.mlmodelc2" from matching.
    for (const std::string& name : names) prefixes.push_back(sub ? *sub + "/" + name + "/" : name + "/");

    if (progressHandler) progressHandler({0.0, DownloadPhase::listing()});

    const HFTreeLister::Fetch fetch = detail::pageFetcher(session.client(), context);
    std::vector<RemoteFile> listing = HFTreeLister::listTree(
        remotePath(repo), hubRevision, subPathOf(repo),
        [&](const std::string& path, bool isDirectory) { return isRequiredEntry(path, isDirectory, sub, prefixes); },
        fetch);

    if (sub) {
        // Plain names the sub-path lacks may sit at the repository root.
        std::set<std::string, std::less<>> atRoot;
        for (const std::string& name : names) {
            // The root lookup below accepts files alone, and a bundle is a directory, so searching
            // for one there could not succeed.
            if (endsWithAny(name, {".mlmodelc", ".mlpackage"})) continue;
            const std::string_view last = lastComponent(name);
            const bool listed = std::any_of(listing.begin(), listing.end(),
                                            [&](const RemoteFile& file) { return lastComponent(file.path) == last; });
            // The name is looked up by its last component: "tok/vocab.json" is searched for as
            // "vocab.json".
            if (!listed) atRoot.emplace(last);
        }
        if (!atRoot.empty()) {
            std::vector<RemoteFile> root = HFTreeLister::listTree(
                remotePath(repo), hubRevision, "",
                [&](const std::string& path, bool isDirectory) {
                    return !isDirectory && atRoot.contains(lastComponent(path));
                },
                fetch);
            listing.insert(listing.end(), root.begin(), root.end());
        }
    }

    // The two lists run in parallel: destinations[i] belongs to files[i], so neither may be sorted
    // or filtered alone.
    const auto [files, destinations] =
        detail::prepareFolder(listing, folder, repo, hubRevision, sub, true, session.client(), context);

    const int count = static_cast<int>(files.size());
    logger().info("Found " + std::to_string(count) + " files to download");
    const std::int64_t totalBytes = detail::totalListedBytes(files);
    std::int64_t completedBytes = 0;
    // The transfers fill the first half of the progress scale, as does the report after each file
    // below.
    const ProgressReporter reporter{progressHandler, 0.5};

    for (int i = 0; i < count; ++i) {
        const RemoteFile& file = files[static_cast<std::size_t>(i)];
        ByteProgressHandler onBytes;
        if (progressHandler) {
            // The sum of the files before this one stays fixed during the transfer. With files of
            // 100 and 300 bytes, 50 bytes into the second reports 150 of 400. The index is
            // captured by value, the sums by reference.
            onBytes = [&, i](std::int64_t written, std::int64_t) {
                reporter.reportDownload(completedBytes + written, totalBytes, i, count);
            };
        }
        const FileDownloadOutcome outcome =
            downloadFile(file, remotePath(repo), destinations[static_cast<std::size_t>(i)], hubRevision, true, config,
                         configuration, std::move(onBytes), context);
        // An unknown size is negative and counts as 0, or it would pull the progress back. This
        // comes before the continue so that files already present count too.
        completedBytes += std::max<std::int64_t>(file.size, 0);
        if (outcome != FileDownloadOutcome::downloaded) continue;
        const int done = i + 1;
        // With 23 files downloaded this logs at 10, 20 and 23.
        if (done % 10 == 0 || done == count) {
            logger().info("Downloaded " + std::to_string(done) + "/" + std::to_string(count) + " files");
        }
        if (progressHandler) {
            // Without listed sizes the share of files stands in for the share of bytes. With 150
            // of 600 bytes done, the fraction is 0.25 and 0.125 is reported.
            const double fraction = totalBytes > 0 ? static_cast<double>(completedBytes) / static_cast<double>(totalBytes)
                                                   : static_cast<double>(done) / count;
            progressHandler({0.5 * std::min(1.0, fraction), DownloadPhase::downloading(done, count)});
        }
    }

    // The filters silently pass over a name the hub does not have, so it is here that a missing
    // one comes to light.
    requireFilesPresent(folder, names);
    logger().info("Downloaded all required models for " + folderText);
}

// Returns the body, retrying as withRetry decides. The description names the resource in errors
// and in the log, in place of the URL.
std::string fetchFile(std::string_view url, std::string_view description, int maxAttempts, double minBackoff,
                      const TransferContext& context, std::optional<std::size_t> maxBodyBytes) {
    ensureOnline("fetchFile", description);
    const platform::HttpRequest request = authorizedRequest(url, 1800.0, detail::environmentOf(context));
    // The limit is part of a client's options, so a bounded fetch needs a client of its own, made
    // from a copy of the shared one's options. It is declared out here because the reference below
    // may refer to it until the last attempt.
    std::optional<platform::HttpClient> bounded;
    if (maxBodyBytes) {
        platform::HttpClientOptions options = session().options();
        options.maxBodyBytes = maxBodyBytes;
        bounded.emplace(std::move(options));
    }
    const platform::HttpClient& client = bounded ? *bounded : session();
    // Each attempt sends the same request. The stop token goes both to the fetch and to the retry
    // loop, so a stop can reach a transfer as well as a wait.
    return withRetry(
        description, maxAttempts, minBackoff, logger(),
        [&](int attempt) { return fetchOnce(attempt, description, client, request, context.stop); }, context.stop,
        context.sleep ? *context.sleep : steadySleep());
}

// Hands back the whole response, not just the body, and adds no retry loop of its own. The offline
// check receives the URL as the description.
platform::HttpResponse fetchWithAuth(std::string_view url, const TransferContext& context) {
    ensureOnline("fetchWithAuth", url);
    return authorizedData(url, context.stop, detail::environmentOf(context));
}

}  // namespace coravox::ModelHub
