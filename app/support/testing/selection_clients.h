#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace velmar::testing {

// A PNG signature with NUL and high bytes, enough to tell a byte-exact copy.
inline const QByteArray kPng =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

inline std::vector<std::uint8_t> bytesOf(const QByteArray& array) { return {array.begin(), array.end()}; }

// Runs the event loop, which also answers other clients' requests for our selections, until
// `done` or `limit`; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

// Other X clients on the selections, through xclip: they read what a selection serves and take
// a selection with a content of their own (until this object goes).
class SelectionClients {
public:
    ~SelectionClients() {
        for (auto& owner : owners_) {
            owner->kill();
            owner->waitForFinished(2000);
        }
    }

    // What another client reads from a selection (`xclip -o`), while our event loop runs.
    static QByteArray read(const QString& selection, const QString& target = "UTF8_STRING") {
        QProcess reader;
        reader.start("xclip", {"-o", "-selection", selection, "-t", target});
        EXPECT_TRUE(spinUntil([&] { return reader.state() == QProcess::NotRunning; })) << "xclip -o hangs";
        return reader.readAllStandardOutput();
    }

    // Another client takes the selection with `content` as `target`; waits until it serves it.
    void own(const QString& selection, const QByteArray& content, const QString& target) {
        auto owner = std::make_unique<QProcess>();
        owner->start("xclip", {"-quiet", "-i", "-selection", selection, "-t", target});
        ASSERT_TRUE(owner->waitForStarted(3000)) << "xclip is missing (scripts/install-deps)";
        owner->write(content);
        owner->closeWriteChannel();
        owners_.push_back(std::move(owner));
        ASSERT_TRUE(spinUntil([&] { return read(selection, target) == content; })) << "xclip owns nothing";
    }

    // The process of the newest owner (for tests that stop it).
    qint64 lastOwnerPid() const { return owners_.empty() ? 0 : owners_.back()->processId(); }

private:
    std::vector<std::unique_ptr<QProcess>> owners_;
};

}  // namespace velmar::testing
