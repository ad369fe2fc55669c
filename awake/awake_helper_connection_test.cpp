/*
 * Exercises the client end of the awake helper connection against a scripted peer, or against no
 * peer at all, and checks which callback a request ends in. The callbacks append text to one
 * record guarded by a mutex. The test thread blocks until enough events and invalidations are
 * there and then compares the whole sequence, so both order and count matter. A test sets the
 * invalidation handler first and resumes the connection after that.
 */
#include "awake/awake_helper_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "awake/awake_protocol.h"
#include "awake/line_socket.h"
#include "tests/support/temp_dir.h"

namespace velmar::awake {
namespace {

using namespace std::chrono_literals;

// A helper stand-in on a Unix socket: serves one connection with `serve` on a thread of its own.
class ScriptedHelper {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns; it waits in the backlog until the thread accepts it.
    ScriptedHelper(std::filesystem::path path, std::function<void(int fd)> serve) : path_(std::move(path)) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 4), 0);
        thread_ = std::thread([this, serve = std::move(serve)] {
            const int fd = ::accept(listen_, nullptr, nullptr);
            // Reached when the destructor shuts the listening socket down before a client came;
            // there is nothing to serve then.
            if (fd < 0) return;
            serve(fd);
            ::close(fd);
        });
    }
    // Shutting the listening socket down wakes a pending accept but leaves an accepted connection
    // alone. The join therefore waits for `serve` to return by itself, so a client it reads from
    // has to be gone first; the tests declare the connection after the helper for that.
    ~ScriptedHelper() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }

private:
    std::filesystem::path path_;
    int listen_ = -1;
    std::thread thread_;
};

// What the handlers saw, waited for across threads.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    int invalidations = 0;

    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    void invalidated() {
        std::lock_guard lock(mutex);
        ++invalidations;
        changed.notify_all();
    }
    // Waits for at least these counts, for up to 5 seconds, and returns false when they are not
    // reached.
    bool waitFor(std::size_t count, int invalidationCount) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return events.size() >= count && invalidations >= invalidationCount; });
    }
};

// Tags both callbacks with `name`, so the record tells the requests apart. A reply without an
// error is noted as "-", for example "off reply -".
void sleepRequest(AwakeHelperConnection& connection, Seen& seen, bool disabled, const std::string& name) {
    connection.setSleepDisabled(
        disabled, 60, [&seen, name](std::optional<std::string> error) { seen.add(name + " reply " + error.value_or("-")); },
        [&seen, name](std::string description) { seen.add(name + " error " + description); });
}

TEST(AwakeHelperConnectionTest, NoHelperFailsEveryRequestAndInvalidatesOnce) {
    testsupport::TempDir folder;
    const auto path = folder.path() / "missing.sock";
    // Declared before the connection and so destroyed after it, because the handlers keep a
    // reference to it.
    Seen seen;
    auto connection = makeAwakeHelperConnection(path);
    connection->setInvalidationHandler([&] { seen.invalidated(); });
    sleepRequest(*connection, seen, true, "before");
    connection->resume();
    sleepRequest(*connection, seen, false, "after");
    // The failed connect has its own invalidation to report; this call must not add a second one.
    connection->invalidate();
    const std::string description = "connect " + path.string() + ": No such file or directory";
    ASSERT_TRUE(seen.waitFor(2, 1));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"before error " + description, "after error " + description}));
    EXPECT_EQ(seen.invalidations, 1);
}

TEST(AwakeHelperConnectionTest, RepliesFindTheirRequestsByIdAndAClosingHelperFailsTheRest) {
    testsupport::TempDir folder;
    const auto path = folder.path() / "helper.sock";
    // Reads three requests, answers the second and the first (in that order), then closes.
    ScriptedHelper helper(path, [](int fd) {
        LineReader reader(fd);
        std::vector<protocol::Request> requests;
        for (int i = 0; i < 3; ++i) {
            const auto line = reader.next();
            // A failed assertion returns from this lambda only; the helper then closes the
            // descriptor and the client sees the connection end.
            ASSERT_TRUE(line);
            const auto request = protocol::parseRequest(*line);
            ASSERT_TRUE(request);
            requests.push_back(*request);
        }
        EXPECT_EQ(requests[0].method, protocol::Method::setSleepDisabled);
        EXPECT_TRUE(requests[0].disabled);
        EXPECT_EQ(requests[0].maxSeconds, 60);
        EXPECT_EQ(requests[1].method, protocol::Method::version);
        // Answered out of order on purpose: matching replies by arrival instead of by id would
        // hand the version to the "off" request.
        writeAll(fd, protocol::encodeVersionReply(requests[1].id, 1));
        writeAll(fd, protocol::encodeSleepReply(requests[0].id, "logind: busy"));
    });
    Seen seen;
    auto connection = makeAwakeHelperConnection(path);
    connection->setInvalidationHandler([&] { seen.invalidated(); });
    connection->resume();
    sleepRequest(*connection, seen, true, "off");
    connection->version([&](std::int64_t version) { seen.add("version " + std::to_string(version)); },
                        [&](std::string description) { seen.add("version error " + description); });
    sleepRequest(*connection, seen, false, "on");
    // Two replies and one failure make three events; the close after the second reply brings the
    // one invalidation.
    ASSERT_TRUE(seen.waitFor(3, 1));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"version 1", "off reply logind: busy",
                                                     "on error connection closed by the helper"}));
    EXPECT_EQ(seen.invalidations, 1);
}

TEST(AwakeHelperConnectionTest, InvalidateFailsWhatIsPendingOnce) {
    testsupport::TempDir folder;
    const auto path = folder.path() / "helper.sock";
    std::atomic<bool> read{false};
    // Reads and never answers, until the client goes.
    ScriptedHelper helper(path, [&](int fd) {
        LineReader reader(fd);
        while (reader.next()) read = true;
    });
    Seen seen;
    auto connection = makeAwakeHelperConnection(path);
    connection->setInvalidationHandler([&] { seen.invalidated(); });
    connection->resume();
    sleepRequest(*connection, seen, true, "off");
    connection->invalidate();
    ASSERT_TRUE(seen.waitFor(1, 1));
    // A repeated call must neither fail "off" again nor report another invalidation, and a request
    // made afterwards must still get its error.
    connection->invalidate();
    sleepRequest(*connection, seen, false, "late");
    // Nothing waits for the "late" event, so the comparison below relies on it having been
    // delivered by the time the connection is destroyed.
    connection.reset();
    EXPECT_EQ(seen.events, (std::vector<std::string>{"off error connection invalidated",
                                                     "late error connection invalidated"}));
    EXPECT_EQ(seen.invalidations, 1);
}

}  // namespace
}  // namespace velmar::awake
