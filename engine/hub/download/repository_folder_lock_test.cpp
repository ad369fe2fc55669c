/*
 * Exercises the exclusive lock on a repository folder, first by itself and then through whole
 * downloads against a loopback hub. Several tests replace the sleep between two lock polls with a
 * function of their own, so a wait becomes an event they can count, answer with a stop request or
 * use to let another thread go on. The download tests then read the hub's recorded requests to
 * prove what was sent and in which order.
 */
#include "engine/hub/download/repository_folder_lock.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> repositoryLockBundles() {
    namespace MN = ModelNames::Chatterbox;
    return {std::string(MN::prefillFile), std::string(MN::decodeFile), std::string(MN::flowFile),
            std::string(MN::vocoderFile)};
}

TEST(RepositoryFolderLockTest, OneFolderHasOneLockFileOutsideTheModelsFolder) {
    testsupport::TempDir temp;
    const fs::path models = temp.path() / "Models";
    const fs::path nano = models / "chatterbox-nano";
    const fs::path file = ModelHub::RepositoryFolderLock::lockFile(nano);
    // A trailing slash leaves the path without a filename, and lockFile then hashes its parent,
    // which is the folder itself.
    EXPECT_EQ(ModelHub::RepositoryFolderLock::lockFile(models / "chatterbox-nano/"), file);
    // Neither "x" nor the folder exists here: weakly_canonical still folds the dots away in the
    // part that is not on disk, so both spellings hash the same bytes.
    EXPECT_EQ(ModelHub::RepositoryFolderLock::lockFile(models / "x" / ".." / "chatterbox-nano"), file);
    EXPECT_NE(ModelHub::RepositoryFolderLock::lockFile(models / "chatterbox-multilingual"), file);
    EXPECT_NE(ModelHub::RepositoryFolderLock::lockFile(temp.path() / "Other" / "chatterbox-nano"), file);

    fs::create_directories(models);
    { const ModelHub::RepositoryFolderLock held(nano); }
    EXPECT_TRUE(fs::is_empty(models));
    // The file outlives its holder, since a release only closes the descriptor.
    EXPECT_TRUE(fs::exists(file));
}

// The locks live in the shared temporary folder: a locks folder that another user could have made
// or steered (writable by others, or a link) is refused before anything is opened in it.
TEST(RepositoryFolderLockTest, ALocksFolderThatIsNotPrivateIsRefused) {
    testsupport::TempDir temp;
    const testsupport::ScopedEnvironmentVariable tmpdir("TMPDIR", temp.path().string());
    const fs::path repo = temp.path() / "Models" / "chatterbox-nano";
    const fs::path locks = ModelHub::RepositoryFolderLock::lockFile(repo).parent_path();
    ASSERT_EQ(locks.parent_path(), temp.path());

    { const ModelHub::RepositoryFolderLock made(repo); }
    struct stat status {};
    ASSERT_EQ(::lstat(locks.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);

    ASSERT_EQ(::chmod(locks.c_str(), 0777), 0);
    EXPECT_NE(std::string(testsupport::thrownBy<std::system_error>([&] { ModelHub::RepositoryFolderLock refused(repo); })
                              .what())
                  .find("lock folder not private"),
              std::string::npos);

    fs::remove_all(locks);
    fs::create_directories(temp.path() / "elsewhere");
    fs::create_directory_symlink(temp.path() / "elsewhere", locks);
    EXPECT_NE(std::string(testsupport::thrownBy<std::system_error>([&] { ModelHub::RepositoryFolderLock refused(repo); })
                              .what())
                  .find("lock folder not private"),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));
}

TEST(RepositoryFolderLockTest, AStopWhileWaitingEndsWithCancellationAndAFreedLockIsTakenAtOnce) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "Models" / "repo";
    std::stop_source stop;
    int waits = 0;
    // Runs in place of the poll's pause. The constructor checks the stop both before and after the
    // pause, so a stop requested here ends the wait in the same round, before another flock is
    // tried.
    const ModelHub::Sleep stopOnWait = [&](std::chrono::nanoseconds, const std::stop_token&) {
        ++waits;
        stop.request_stop();
    };
    {
        const ModelHub::RepositoryFolderLock held(folder);
        // A second open of the same file conflicts even within one thread, because flock belongs
        // to the open file description and not to the process.
        EXPECT_THROW(ModelHub::RepositoryFolderLock(folder, stop.get_token(), &stopOnWait), platform::CancellationError);
        EXPECT_EQ(waits, 1);
    }
    // The first source stays stopped for good, so the last lock gets a new one. The count staying
    // at 1 shows that flock succeeded at the first try and the pause was not reached.
    const std::stop_source fresh;
    const ModelHub::RepositoryFolderLock taken(folder, fresh.get_token(), &stopOnWait);
    EXPECT_EQ(waits, 1);
}

TEST(RepositoryFolderLockTest, ADownloadStoppedWhileAnotherHoldsTheFolderSendsNothing) {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    const testsupport::SyntheticModelRegistry backend;
    testsupport::TempDir temp;
    hubtest::LoopbackHubSession session;
    chatterboxtest::publishChatterboxToyRepo(session.hub, repositoryLockBundles());
    const fs::path models = temp.path() / "Models";
    const ModelHub::RepositoryFolderLock held(models / "chatterbox-multilingual");

    std::stop_source stop;
    const ModelHub::Sleep stopOnWait = [&](std::chrono::nanoseconds, const std::stop_token&) { stop.request_stop(); };
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    context.sleep = &stopOnWait;
    EXPECT_THROW(ModelHub::download(Repo::chatterbox, models, std::nullopt, {}, {}, {}, context),
                 platform::CancellationError);
    // No request at all, not even a listing, means that the download takes the lock before it
    // talks to the hub.
    EXPECT_TRUE(session.hub.hubRequests().empty());
}

// The first download holds the folder (gated in its first progress report); the second, started
// then, opens the gate from its first wait for the lock, so it can only list once the first is done.
TEST(RepositoryFolderLockTest, TwoDownloadsIntoOneFolderRunOneAfterTheOther) {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    const testsupport::SyntheticModelRegistry backend;
    testsupport::TempDir temp;
    hubtest::LoopbackHubSession session;
    chatterboxtest::publishChatterboxToyRepo(session.hub, repositoryLockBundles());
    const fs::path models = temp.path() / "Models";

    std::promise<void> firstHolds;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> gateOpen{false};
    // A second set_value on a promise throws, so the exchange lets one caller through; this runs
    // on every pause of the second download and once more after it.
    const auto openGate = [&] {
        if (!gateOpen.exchange(true)) gate.set_value();
    };
    std::atomic<int> firstReports{0};
    const ProgressHandler firstProgress = [&](const DownloadProgress&) {
        // Only the first report signals and blocks. Later ones must pass, to let the transfer end
        // and because firstHolds can be set just once.
        if (firstReports++ == 0) {
            firstHolds.set_value();
            opened.wait();
        }
    };
    std::atomic<int> secondWaits{0};
    const ModelHub::Sleep secondSleep = [&](std::chrono::nanoseconds, const std::stop_token&) {
        ++secondWaits;
        openGate();
    };
    ModelHub::TransferContext secondContext = session.context;
    secondContext.sleep = &secondSleep;

    std::thread first([&] { ModelHub::download(Repo::chatterbox, models, std::nullopt, {}, {}, firstProgress, session.context); });
    // The second download may start only once the first is inside its transfer, or it could take
    // the lock itself and have nothing to wait for.
    firstHolds.get_future().wait();
    std::thread second([&] {
        ModelHub::download(Repo::chatterbox, models, std::nullopt, {}, {}, {}, secondContext);
        openGate();  // never leaves the first waiting, lock or not
    });
    second.join();
    first.join();

    EXPECT_GE(secondWaits.load(), 1);
    std::map<std::string, int> fetches;
    for (const std::string& path : session.fetchedPaths()) ++fetches[path];
    EXPECT_EQ(fetches.size(), repositoryLockBundles().size() * 2);  // coremldata.bin and a weight each
    // One fetch per path shows that the second download found the files in place and did not fetch
    // them again: 4 bundles with 2 files each give 8 paths with a count of 1.
    for (const auto& [path, count] : fetches) EXPECT_EQ(count, 1) << path;
    // The second listing comes after every transfer of the first.
    const auto requests = session.hub.hubRequests();
    // Positions in the hub's record. As the second download fetches no file, the last file request
    // belongs to the first, and the last listing must come after it.
    std::vector<std::size_t> listings;
    std::size_t lastFile = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].target.starts_with("/api/models/")) listings.push_back(i);
        if (requests[i].target.find("/resolve/") != std::string::npos) lastFile = i;
    }
    ASSERT_GE(listings.size(), 2u);
    EXPECT_GT(listings.back(), lastFile);
    for (const std::string& bundle : repositoryLockBundles()) {
        EXPECT_TRUE(fs::exists(models / "chatterbox-multilingual" / bundle / "coremldata.bin")) << bundle;
    }
}

}  // namespace
}  // namespace coravox
