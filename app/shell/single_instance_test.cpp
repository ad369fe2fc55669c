/*
 * Drives the hand-over between starts from both ends: several objects in one process, raw sockets
 * that send broken messages, and a helper program run as a second process. The fixture gives a
 * test its own temporary folder, an application object and a list into which the listening
 * object's handler records what arrives. Listener and test share one thread, so a test whose
 * listener lives in this process has to pump events until the arguments appear. Where the socket
 * ends up depends on environment variables, which a scoped helper sets and puts back, so the order
 * of those objects within a test matters.
 */
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>

#include <sys/stat.h>

#include "platform/files/file_access.h"
#include "platform/files/instance_lock.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

// Part of the socket's file name, so its length counts towards the path limit that the deep folder
// test measures.
constexpr const char* kBundle = "cz.tavrin.dictation.poc";

// GoogleTest makes a new fixture object for a test, so application, folder and recorded arguments
// start fresh. Members are built in the order declared: folder takes its path from temp and has to
// stay below it.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Polls instead of sleeping: without WaitForMoreEvents a pump returns as soon as nothing is
    // pending. The limit bounds a condition that stays false, which then shows as a false result
    // rather than a hang.
    static bool spinUntil(const std::function<bool()>& done, int limitMs = 5000) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so a condition that came true in the last pump still
        // counts when the time is up.
        return done();
    }

    // The handler captures the fixture, which outlives the SingleInstance objects that are locals
    // of a test body.
    SingleInstance::ArgumentsHandler recorder() {
        return [this](Arguments arguments) { received.push_back(std::move(arguments)); };
    }

    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so they
    // are static and not temporaries of a constructor. The array ends in a null pointer, as argv
    // does.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testsupport::TempDir temp;
    // Just a path at this point. Tests that need the folder to exist beforehand make it
    // themselves; the others leave that to start().
    fs::path folder = temp.path() / "instance";
    std::vector<Arguments> received;
};

// Spaces, an empty argument, non-ASCII and shell characters all arrive as they were.
const Arguments kHandedOver = {"Tavrin", "--workspace-preview", "tavrin://auth/callback?code=a b&state=ř",
                               "", "$(touch x) \"q\""};

// Listener and sender are objects of the same process here, so the lock has to keep out a second
// object as well as a second process.
TEST_F(SingleInstanceTest, SecondObjectHandsItsArgumentsToTheFirst) {
    SingleInstance first(folder, kBundle);
    ASSERT_EQ(first.start({"Tavrin"}, recorder()), SingleInstance::Role::primary);
    EXPECT_TRUE(fs::is_socket(first.socketPath()));

    SingleInstance second(folder, kBundle);
    // Stays false to the end: a start that hands its arguments over must not call the handler it
    // was given.
    bool secondCalled = false;
    EXPECT_EQ(second.start(kHandedOver, [&](Arguments) { secondCalled = true; }), SingleInstance::Role::handedOver);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], kHandedOver);

    // A third start shows that the listener goes on accepting after its first message, and that
    // messages arrive one by one and in order.
    SingleInstance third(folder, kBundle);
    EXPECT_EQ(third.start({"Tavrin", "tavrin://two"}, recorder()), SingleInstance::Role::handedOver);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], (Arguments{"Tavrin", "tavrin://two"}));
    EXPECT_FALSE(secondCalled);
}

TEST_F(SingleInstanceTest, SocketIsNamedForBundleAndUserInAPrivateFolder) {
    // The folder exists beforehand and is opened to 0755 below, so this covers tightening a folder
    // that is already there, not just making one.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    SingleInstance first(folder, kBundle);
    ASSERT_EQ(first.start({}, recorder()), SingleInstance::Role::primary);
    EXPECT_EQ(first.socketPath(), folder / ("cz.tavrin.dictation.poc." + std::to_string(::geteuid()) + ".socket"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode has to be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A leftover at the socket's path must not stop a start when nobody holds the lock. The hand-over
// that follows proves that the path now leads to a live listener.
TEST_F(SingleInstanceTest, AStaleSocketOfACrashedInstanceIsReplaced) {
    fs::create_directories(folder);
    // A plain file stands in for the leftover. The temporary object is used for its path and is
    // gone before the first start.
    platform::writeFileAtomically(SingleInstance(folder, kBundle).socketPath(), "left behind");
    SingleInstance first(folder, kBundle);
    ASSERT_EQ(first.start({}, recorder()), SingleInstance::Role::primary);
    SingleInstance second(folder, kBundle);
    EXPECT_EQ(second.start({"x"}, {}), SingleInstance::Role::handedOver);
    EXPECT_TRUE(spinUntil([&] { return received.size() == 1; }));
}

TEST_F(SingleInstanceTest, AfterTheFirstEndsTheNextStartIsTheInstance) {
    // Held by pointer so that it can end in the middle of the test. Its destructor has to give up
    // both the lock and the socket's path for the next start to become the instance.
    auto first = std::make_unique<SingleInstance>(folder, kBundle);
    ASSERT_EQ(first->start({}, recorder()), SingleInstance::Role::primary);
    first.reset();
    SingleInstance next(folder, kBundle);
    EXPECT_EQ(next.start({}, recorder()), SingleInstance::Role::primary);
}

// With the lock held directly and no listener behind it, a start can neither become the instance
// nor connect. It has to give up with an exception, and 200 ms keeps that wait short.
TEST_F(SingleInstanceTest, ALockHolderThatDoesNotListenCannotBeReached) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    platform::InstanceLock held(folder);
    SingleInstance second(folder, kBundle);
    EXPECT_THROW(second.start({"x"}, {}, 200ms), std::runtime_error);
}

TEST_F(SingleInstanceTest, BadPeersAreDroppedAndLaterHandOversStillArrive) {
    SingleInstance first(folder, kBundle);
    // The default peer timeout of five seconds equals the limit of spinUntil, so the silent peer
    // could outlast the wait below. 200 ms leaves ample room.
    first.setPeerTimeout(200ms);
    ASSERT_EQ(first.start({}, recorder()), SingleInstance::Role::primary);
    const QString path = QString::fromStdString(first.socketPath().string());

    QLocalSocket oversized;
    oversized.connectToServer(path);
    ASSERT_TRUE(oversized.waitForConnected(2000));
    // The prefix reads as 4294967295, far above the 1048576 of maxMessageBytes, and no payload
    // follows it.
    oversized.write(QByteArray("\xff\xff\xff\xff", 4));
    oversized.flush();

    QLocalSocket silent;  // connects and never finishes its message
    silent.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(2000));
    // Announces 16 bytes and sends 3, so the listener keeps waiting until the peer timeout. The
    // literal is split because a, b and c are hex digits that \x10 would swallow, and the size 7
    // is given because the data begins with NUL bytes.
    silent.write(QByteArray("\0\0\0\x10" "abc", 7));
    silent.flush();

    QLocalSocket unterminated;  // a payload whose last argument has no end mark
    unterminated.connectToServer(path);
    ASSERT_TRUE(unterminated.waitForConnected(2000));
    // Length and payload agree at 3 bytes, so the message is complete, but abc is not a JSON array
    // of strings and decodes to nothing.
    unterminated.write(QByteArray("\0\0\0\x03" "abc", 7));
    unterminated.flush();

    // The client sockets notice the listener's disconnect through the same event loop, so one wait
    // serves all three.
    EXPECT_TRUE(spinUntil([&] {
        return oversized.state() == QLocalSocket::UnconnectedState && silent.state() == QLocalSocket::UnconnectedState &&
               unterminated.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_TRUE(received.empty());

    // The dropped peers must leave the listener working: an ordinary start still gets through and
    // its message is the first one recorded.
    SingleInstance second(folder, kBundle);
    EXPECT_EQ(second.start({"after"}, {}), SingleInstance::Role::handedOver);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], Arguments{"after"});
}

// Sets a variable for a scope, or unsets it when the value is null, and puts the earlier state
// back at the end. Two of them on the same variable nest correctly because locals are destroyed in
// reverse order. setenv copies the value, so callers may pass the c_str() of a temporary.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied into a string before the change, because setenv may invalidate the pointer that
        // getenv returned. An empty previous_ means that the variable was unset, which differs
        // from set but empty.
        if (const char* previous = std::getenv(name)) previous_ = previous;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name has to outlive the object; callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST_F(SingleInstanceTest, FolderIsInTheRuntimeFolderElseInTheDataFolder) {
    ScopedEnvironment data("XDG_DATA_HOME", (temp.path() / "data").c_str());
    {
        // Neither run nor data exists on disk: defaultFolder works out a path and must not depend
        // on the folder being there.
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", (temp.path() / "run").c_str());
        EXPECT_EQ(SingleInstance::defaultFolder(kBundle), temp.path() / "run" / kBundle);
    }
    // Unset, empty and relative all count as no runtime folder. The cast gives the three elements
    // one type, without which the list's type could not be deduced.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run"}) {
        ScopedEnvironment unset("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(SingleInstance::defaultFolder(kBundle), temp.path() / "data" / "Tavrin" / "instance")
            << (runtime ? runtime : "(unset)");
    }
}

// The helper's command line: folder first, bundle identifier second, then the arguments to hand
// over. Tests that start the helper as the instance pass an empty list.
QStringList helperArguments(const fs::path& folder, const Arguments& arguments) {
    QStringList list{QString::fromStdString(folder.string()), kBundle};
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return list;
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverAndExits) {
    SingleInstance first(folder, kBundle);
    ASSERT_EQ(first.start({}, recorder()), SingleInstance::Role::primary);

    QProcess second;
    second.start(VELMAR_SINGLE_INSTANCE_HELPER, helperArguments(folder, kHandedOver));
    // The listener lives in this process, so its events must run while the helper hands over. A
    // blocking waitForFinished would starve it.
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; })) << "the second start did not exit";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Also catches a helper that could not be started, which would satisfy the wait for NotRunning
    // above.
    EXPECT_EQ(second.readAllStandardOutput().toStdString(), "handedOver\n");
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], kHandedOver);
}

// The roles are swapped: the listener is in the helper, so blocking waits on the process do no
// harm here.
TEST_F(SingleInstanceTest, AnotherProcessAsTheInstanceGetsOurArguments) {
    QProcess primary;
    primary.start(VELMAR_SINGLE_INSTANCE_HELPER, helperArguments(folder, {}));
    ASSERT_TRUE(primary.waitForReadyRead(5000)) << primary.readAllStandardError().toStdString();
    // Waiting for this line orders the two starts; without it, this process might take the lock
    // first. It also consumes the line, which leaves just the arg: lines for the check at the end.
    ASSERT_EQ(primary.readLine().toStdString(), "primary\n");

    SingleInstance second(folder, kBundle);
    EXPECT_EQ(second.start({"Tavrin", "tavrin://open"}, recorder()), SingleInstance::Role::handedOver);
    ASSERT_TRUE(primary.waitForFinished(5000));
    EXPECT_EQ(primary.exitCode(), 0);
    EXPECT_EQ(primary.readAllStandardOutput().toStdString(), "arg:Tavrin\narg:tavrin://open\n");
    // The recorder belongs to the start that handed over, so nothing may reach it.
    EXPECT_TRUE(received.empty());
}

// Without a runtime folder and with a deep data folder the socket's path would pass what a local
// socket takes: it goes to a short private folder under the temporary folder, and the next start
// still finds the running instance, in another process too.
TEST_F(SingleInstanceTest, ADeepFolderWithoutARuntimeFolderGetsAShortPrivateSocket) {
    const fs::path tmp = temp.path() / "tmp";
    // Made beforehand and set to 0755 below, so the mode check in the loop shows that an existing
    // short folder of this user is tightened to 0700.
    fs::create_directories(tmp / ("tavrin-" + std::to_string(::geteuid())));
    ::chmod((tmp / ("tavrin-" + std::to_string(::geteuid()))).c_str(), 0755);
    ScopedEnvironment tmpdir("TMPDIR", tmp.c_str());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    struct Case {
        std::string name;
        std::size_t depth;  // characters of the data folder's own name
        bool moved;
    };
    // The socket's full path when the data folder's name is one character long; the cases below
    // lengthen that name.
    const std::string fitting = (temp.path() / "d" / "Tavrin" / "instance").string() + "/" + kBundle + "." +
                                std::to_string(::geteuid()) + ".socket";
    ASSERT_LT(fitting.size(), SingleInstance::maxSocketPath) << "the temporary folder is too deep for this test";
    // If fitting has 90 characters, room is 98 + 2 - 90 = 10. A name of 10 characters replaces the
    // single d and gives 99, one too many, while 9 gives 98 and just fits.
    const std::size_t room = SingleInstance::maxSocketPath + 2 - fitting.size();  // one character more than fits
    for (const Case& c : {Case{"just fits", room - 1, false}, Case{"one character more", room, true},
                          Case{"a home of 200 characters", 200, true}}) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment data("XDG_DATA_HOME", (temp.path() / std::string(c.depth, 'd')).c_str());
        // Hides the fixture's folder: in this loop the folder follows from XDG_DATA_HOME.
        const fs::path folder = SingleInstance::defaultFolder(kBundle);
        // Never started, and still alive while the helper becomes the instance, so constructing an
        // object must not take the lock.
        SingleInstance probe(folder, kBundle);
        const fs::path socket = probe.socketPath();
        EXPECT_LE(socket.native().size(), SingleInstance::maxSocketPath);
        // The socket stays in the folder exactly when its path fits; both directions are checked
        // at once.
        EXPECT_EQ(socket.parent_path() == folder, !c.moved);
        if (c.moved) {
            EXPECT_EQ(socket.parent_path(), tmp / ("tavrin-" + std::to_string(::geteuid())));
        }

        QProcess primary;
        // The helper inherits this process's environment, TMPDIR included, so it works out the
        // same short folder as probe.
        primary.start(VELMAR_SINGLE_INSTANCE_HELPER, helperArguments(folder, {}));
        ASSERT_TRUE(primary.waitForReadyRead(5000)) << primary.readAllStandardError().toStdString();
        ASSERT_EQ(primary.readLine().toStdString(), "primary\n");
        EXPECT_TRUE(fs::is_socket(socket));
        // When the socket was not moved, both entries are the same folder. lstat looks at the
        // entry itself, so a symbolic link would not pass for the folder it names.
        for (const fs::path& privateFolder : {folder, socket.parent_path()}) {
            struct stat info {};
            ASSERT_EQ(::lstat(privateFolder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << privateFolder;
            EXPECT_EQ(info.st_uid, ::geteuid()) << privateFolder;
        }
        SingleInstance second(folder, kBundle);
        EXPECT_EQ(second.start({"Tavrin", "tavrin://open"}, recorder()), SingleInstance::Role::handedOver);
        // The helper ends after one hand-over, so no instance is left running when the next case
        // begins.
        ASSERT_TRUE(primary.waitForFinished(5000));
        EXPECT_EQ(primary.readAllStandardOutput().toStdString(), "arg:Tavrin\narg:tavrin://open\n");
    }
    // Two data folders, two instances: their sockets never meet.
    ScopedEnvironment one("XDG_DATA_HOME", (temp.path() / std::string(150, 'a')).c_str());
    // At 150 characters both data folders are too deep, so both sockets move to the same short
    // folder. The file name there has to differ by data folder, or the two instances would claim
    // one path.
    SingleInstance first(SingleInstance::defaultFolder(kBundle), kBundle);
    ASSERT_EQ(first.start({}, recorder()), SingleInstance::Role::primary);
    ScopedEnvironment other("XDG_DATA_HOME", (temp.path() / std::string(150, 'b')).c_str());
    SingleInstance another(SingleInstance::defaultFolder(kBundle), kBundle);
    EXPECT_NE(another.socketPath(), first.socketPath());
    EXPECT_EQ(another.start({}, recorder()), SingleInstance::Role::primary);
}

// A second start whose temporary folder differs from the first's (another terminal, a launcher
// that sets TMPDIR) still finds the running instance: the first wrote where its socket is.
TEST_F(SingleInstanceTest, ASecondStartWithAnotherTemporaryFolderFindsTheSocketTheFirstChose) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnvironment data("XDG_DATA_HOME", (temp.path() / std::string(150, 'd')).c_str());
    const fs::path folder = SingleInstance::defaultFolder(kBundle);
    const fs::path firstTmp = temp.path() / "tmp-first";
    const fs::path secondTmp = temp.path() / "tmp-second";
    fs::create_directories(firstTmp);
    fs::create_directories(secondTmp);

    QProcess primary;
    // A copy of the environment for the helper alone; this process keeps its own TMPDIR until the
    // scoped change further down.
    QProcessEnvironment firstEnvironment = QProcessEnvironment::systemEnvironment();
    firstEnvironment.insert("TMPDIR", QString::fromStdString(firstTmp.string()));
    primary.setProcessEnvironment(firstEnvironment);
    primary.start(VELMAR_SINGLE_INSTANCE_HELPER, helperArguments(folder, {}));
    ASSERT_TRUE(primary.waitForReadyRead(5000)) << primary.readAllStandardError().toStdString();
    ASSERT_EQ(primary.readLine().toStdString(), "primary\n");
    // Holds the folder in which the socket lies, not the socket, which is why it is compared with
    // parent_path() below.
    const fs::path firstSocket = firstTmp / ("tavrin-" + std::to_string(::geteuid()));
    ASSERT_FALSE(fs::is_empty(firstSocket));

    ScopedEnvironment tmpdir("TMPDIR", secondTmp.c_str());
    SingleInstance second(folder, kBundle);
    EXPECT_NE(second.socketPath().parent_path(), firstSocket) << "the test needs the two starts to differ";
    // socketPath() is worked out from this process's TMPDIR, while runningSocketPath() follows the
    // file that the first start left beside the lock.
    EXPECT_EQ(second.runningSocketPath().parent_path(), firstSocket);
    EXPECT_EQ(second.start({"Tavrin", "velmar://open"}, recorder()), SingleInstance::Role::handedOver);
    ASSERT_TRUE(primary.waitForFinished(5000));
    EXPECT_EQ(primary.readAllStandardOutput().toStdString(), "arg:Tavrin\narg:velmar://open\n");
    EXPECT_TRUE(received.empty());

    // A path file someone else could have written, or one naming a folder that is not private,
    // is not followed.
    const fs::path written = folder / (std::string(kBundle) + "." + std::to_string(::geteuid()) + ".socket-path");
    // The helper has ended and its path file is still there, so a reader cannot take the file as
    // proof of a running listener.
    ASSERT_TRUE(fs::exists(written));
    fs::create_directories(temp.path() / "open");
    // Set explicitly because the umask narrows the mode that create_directories gives.
    fs::permissions(temp.path() / "open", fs::perms(0777), fs::perm_options::replace);
    platform::writeFileAtomically(written, (temp.path() / "open" / "s.socket").string());
    // Falling back to the path worked out here is how a rejected entry shows; it does not throw.
    EXPECT_EQ(second.runningSocketPath(), second.socketPath());
    platform::writeFileAtomically(written, "relative/s.socket");
    EXPECT_EQ(second.runningSocketPath(), second.socketPath());
}

// A folder of that name that is not this user's own folder is refused, not used.
TEST_F(SingleInstanceTest, AShortSocketFolderThatIsNotOursIsRefused) {
    const fs::path tmp = temp.path() / "tmp";
    fs::create_directories(tmp / "elsewhere");
    // The link leads to a folder that this user does own, so the refusal has to come from looking
    // at the link itself and not at its target.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / ("tavrin-" + std::to_string(::geteuid())));
    ScopedEnvironment tmpdir("TMPDIR", tmp.c_str());
    // Passed straight to the constructor, so XDG_DATA_HOME plays no part. The 150 characters force
    // the socket into the short folder.
    const fs::path deep = temp.path() / std::string(150, 'd') / "instance";
    SingleInstance instance(deep, kBundle);
    EXPECT_THROW(instance.start({}, recorder()), std::runtime_error);
    // Nothing may have been created through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

}  // namespace
}  // namespace velmar
