#include "app/support/qt_pasteboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

namespace velmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const QByteArray& array) { return Bytes(array.begin(), array.end()); }

// A PNG signature with NUL and high bytes, enough to tell a byte-exact copy.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

class QtPasteboardDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_EQ(QProcess::execute("xclip", {"-version"}), 0) << "xclip is missing (scripts/install-deps)";
    }

    void TearDown() override {
        for (auto& owner : owners) {
            owner->kill();
            owner->waitForFinished(2000);
        }
    }

    // Runs the event loop (which answers other clients' requests for our selections) until
    // `done` or a generous limit; returns `done()`.
    static bool spinUntil(const std::function<bool()>& done, int limitMs = 5000) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // What another client reads from a selection (`xclip -o`), while our event loop runs.
    static QByteArray readAsOtherClient(const QString& selection, const QString& target = "UTF8_STRING") {
        QProcess reader;
        reader.start("xclip", {"-o", "-selection", selection, "-t", target});
        EXPECT_TRUE(spinUntil([&] { return reader.state() == QProcess::NotRunning; })) << "xclip -o hangs";
        return reader.readAllStandardOutput();
    }

    // Another client takes the selection with `content` as `target`; waits until it serves it.
    void ownAsOtherClient(const QString& selection, const QByteArray& content, const QString& target) {
        auto owner = std::make_unique<QProcess>();
        owner->start("xclip", {"-quiet", "-i", "-selection", selection, "-t", target});
        ASSERT_TRUE(owner->waitForStarted(3000));
        owner->write(content);
        owner->closeWriteChannel();
        owners.push_back(std::move(owner));
        ASSERT_TRUE(spinUntil([&] { return readAsOtherClient(selection, target) == content; })) << "xclip owns nothing";
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    std::vector<std::unique_ptr<QProcess>> owners;
    QtPasteboard pasteboard;
};

TEST_F(QtPasteboardDesktopTest, AnotherOwnersFormatsAreRead) {
    ownAsOtherClient("clipboard", "Dobrý den", "UTF8_STRING");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.itemCount() == 1; }));
    EXPECT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(pasteboard.data(0, "text/plain"), bytesOf("Dobrý den"));
    EXPECT_EQ(pasteboard.data(0, "image/png"), std::nullopt);
    EXPECT_EQ(pasteboard.data(1, "text/plain"), std::nullopt);

    const auto count = pasteboard.changeCount();
    ownAsOtherClient("clipboard", kPng, "image/png");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() != count; })) << "a new owner is not a change";
    ASSERT_TRUE(spinUntil([&] { return pasteboard.types(0) == std::vector<std::string>{"image/png"}; }));
    EXPECT_EQ(pasteboard.data(0, "image/png"), bytesOf(kPng));
}

TEST_F(QtPasteboardDesktopTest, OurTextReachesOtherClientsOnBothSelections) {
    const auto before = pasteboard.changeCount();
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString("Dobrý den, světe"));
    const auto written = pasteboard.changeCount();
    EXPECT_GT(written, before);
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);
    // Reading it ourselves is no fetch.
    EXPECT_EQ(pasteboard.data(0, "text/plain"), bytesOf("Dobrý den, světe"));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);

    EXPECT_EQ(readAsOtherClient("clipboard"), "Dobrý den, světe");
    const auto fetched = pasteboard.fetchCountSinceWrite().value_or(0);
    EXPECT_GT(fetched, 0);
    EXPECT_EQ(readAsOtherClient("primary"), "Dobrý den, světe");
    EXPECT_GT(pasteboard.fetchCountSinceWrite().value_or(0), fetched);
    // Asking for the formats alone fetches nothing.
    const auto formatsOnly = pasteboard.fetchCountSinceWrite();
    EXPECT_TRUE(readAsOtherClient("clipboard", "TARGETS").contains("UTF8_STRING"));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), formatsOnly);

    // Our own clear and write settle as one change: nothing arrives later that looks like a new owner.
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(pasteboard.changeCount(), written);

    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);
}

TEST_F(QtPasteboardDesktopTest, DataAnOwnerNeverDeliversIsAbsent) {
    ownAsOtherClient("clipboard", "stará schránka", "UTF8_STRING");
    ASSERT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    // The owner stops answering; Qt gives up after its own time-out of a few seconds.
    ASSERT_EQ(::kill(pid_t(owners.back()->processId()), SIGSTOP), 0);
    EXPECT_EQ(pasteboard.data(0, "text/plain"), std::nullopt);
    ::kill(pid_t(owners.back()->processId()), SIGCONT);
}

TEST_F(QtPasteboardDesktopTest, ClearingLeavesNothingToPaste) {
    ownAsOtherClient("clipboard", "stará schránka", "UTF8_STRING");
    const auto count = pasteboard.changeCount();
    pasteboard.clearContents();
    EXPECT_GT(pasteboard.changeCount(), count);
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    EXPECT_EQ(readAsOtherClient("clipboard"), "");
}

TEST_F(QtPasteboardDesktopTest, WrittenItemsComeBackByteForByte) {
    ownAsOtherClient("clipboard", kPng, "image/png");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.itemCount() == 1; }));
    platform::PasteboardItem backup;
    for (const auto& type : pasteboard.types(0)) backup.types.emplace_back(type, pasteboard.data(0, type).value());
    ASSERT_EQ(backup.types.size(), 1u);

    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("clipboard"), "diktát");
    const auto count = pasteboard.changeCount();
    // Several items share the one selection; the first of a type wins.
    platform::PasteboardItem rich{{{"text/html", bytesOf("<b>a</b>")}, {"image/png", bytesOf("second")}}};
    ASSERT_TRUE(pasteboard.writeItems({backup, rich}));
    EXPECT_GT(pasteboard.changeCount(), count);
    EXPECT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
    EXPECT_EQ(readAsOtherClient("clipboard", "text/html"), "<b>a</b>");
    EXPECT_EQ(pasteboard.types(0), (std::vector<std::string>{"image/png", "text/html"}));
}

TEST_F(QtPasteboardDesktopTest, TheSelectionComesBackWhileItIsStillOurs) {
    ownAsOtherClient("primary", "vybraný text", "UTF8_STRING");
    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("primary"), "diktát");
    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
}

TEST_F(QtPasteboardDesktopTest, ASelectionMadeMeanwhileStays) {
    ownAsOtherClient("primary", "vybraný text", "UTF8_STRING");
    ASSERT_TRUE(pasteboard.setString("diktát"));
    ownAsOtherClient("primary", "nový výběr", "UTF8_STRING");
    ASSERT_TRUE(pasteboard.writeItems({}));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(readAsOtherClient("primary"), "nový výběr");
}

TEST_F(QtPasteboardDesktopTest, AnEmptySelectionIsEmptyAgainAfterTheRestore) {
    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("primary"), "diktát");
    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(readAsOtherClient("primary"), "");
}

}  // namespace
}  // namespace velmar
