#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/hub/download/download_steps.h"
#include "engine/hub/models/hf_tree_lister.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_formats.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox::ModelHub {

namespace {

// Runs `transfer(k)` for k = 0 … count − 1 on threads of its own, at most `limit` at once and
// started in order; a new one starts only when one has ended well. The first failure (or the
// caller's stop) stops every running one; it is rethrown once all have ended.
void runWindowed(int count, int limit, const std::stop_token& callerStop,
                 const std::function<void(int, std::stop_token)>& transfer) {
    std::stop_source stop;
    const std::stop_callback forward(callerStop, [&stop] { stop.request_stop(); });
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::exception_ptr firstFailure;
    std::vector<std::jthread> children;
    children.reserve(static_cast<std::size_t>(count));

    std::unique_lock lock(mutex);
    const auto start = [&](int k) {
        ++running;
        children.emplace_back([&, k, token = stop.get_token()] {
            std::exception_ptr failure;
            try {
                transfer(k, token);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard ended(mutex);
            if (failure && !firstFailure) {
                firstFailure = failure;
                stop.request_stop();
            }
            --running;
            changed.notify_all();
        });
    };
    int next = 0;
    while (next < count) {
        changed.wait(lock, [&] { return running < limit || firstFailure; });
        if (firstFailure) break;
        if (stop.stop_requested()) {
            firstFailure = platform::cancellationError();
            break;
        }
        start(next++);
    }
    changed.wait(lock, [&] { return running == 0; });
    lock.unlock();
    children.clear();
    if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace

void download(Repo repo, std::string_view subdirectory, const std::filesystem::path& to,
              const DownloadConfig& config, const ProgressHandler& progressHandler, const SkipPredicate& shouldSkip,
              const TransferContext& context, const std::optional<platform::HttpClientOptions>& configuration) {
    const std::string folderText(folderName(repo));
    const std::string directory(subdirectory);
    // A part of a repository serves the repository's models: without a backend for them (or for
    // a bundle fetched on its own) nothing of it is worth a request.
    ensureFormatOpens(repo, directory);
    ensureFormatsOpen(repo, ModelNames::requiredModelNames(repo, std::nullopt, detail::environmentOf(context)));
    ensureOnline("download", folderText + "/" + directory);
    // Held to the end, as the download with model names holds its own: a second download into
    // the folder waits, then finds what this one placed instead of sharing its partial files.
    const RepositoryFolderLock folderLock(to, context.stop, context.sleep);

    const detail::DownloadSession session(configuration);
    if (progressHandler) progressHandler({0.0, DownloadPhase::listing()});
    const std::string hubRevision = ModelRegistry::applyRevisionOverrides(remotePath(repo), coravox::revision(repo));

    const HFTreeLister::Fetch fetch = detail::pageFetcher(session.client(), context);
    const std::vector<RemoteFile> listing = HFTreeLister::listTree(
        remotePath(repo), hubRevision, directory,
        [&](const std::string& path, bool) { return !shouldSkip || !shouldSkip(path); }, fetch);

    const std::filesystem::path target = requireHubPathDestination(to, directory);
    const std::optional<std::string> sub = directory;
    const detail::PreparedFiles prepared =
        detail::prepareFolder(listing, target, repo, hubRevision, sub, false, session.client(), context);
    const std::vector<RemoteFile>& files = prepared.files;
    const std::vector<std::filesystem::path>& destinations = prepared.destinations;

    const int count = static_cast<int>(files.size());
    logger().info("Found " + std::to_string(count) + " files in " + directory);
    const std::int64_t totalBytes = detail::totalListedBytes(files);
    if (progressHandler) progressHandler({0.0, DownloadPhase::downloading(0, count)});
    const std::shared_ptr<ConcurrentProgress> progress =
        ConcurrentProgress::make(ProgressReporter{progressHandler, 1.0}, totalBytes, count);

    const int limit = std::min(config.maxConcurrentFiles >= 1 ? config.maxConcurrentFiles : 1, count);
    runWindowed(count, limit, context.stop, [&](int k, std::stop_token stop) {
        const RemoteFile& file = files[static_cast<std::size_t>(k)];
        TransferContext child = context;
        child.stop = std::move(stop);
        ByteProgressHandler onBytes = file.size > 0 ? progress->fileProgressHandler(k) : ByteProgressHandler{};
        const FileDownloadOutcome outcome =
            downloadFile(file, remotePath(repo), destinations[static_cast<std::size_t>(k)], hubRevision, false, config,
                         configuration, std::move(onBytes), child);
        const int completed = progress->fileCompleted(k, file.size);
        if (outcome != FileDownloadOutcome::alreadyPresent && (completed == count || completed % 5 == 0)) {
            logger().info("Downloaded " + std::to_string(completed) + "/" + std::to_string(count) + " " + directory +
                          " files");
        }
    });
    logger().info("Downloaded " + directory + " from " + folderText);
}

}  // namespace coravox::ModelHub
