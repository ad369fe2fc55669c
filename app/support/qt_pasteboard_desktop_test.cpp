#include "app/support/qt_pasteboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include "app/support/testing/selection_clients.h"

namespace velmar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::bytesOf;
using testing::kPng;
using testing::spinUntil;

class QtPasteboardDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_EQ(QProcess::execute("xclip", {"-version"}), 0) << "xclip is missing (scripts/install-deps)";
    }

    static QByteArray readAsOtherClient(const QString& selection, const QString& target = "UTF8_STRING") {
        return testing::SelectionClients::read(selection, target);
    }
    void ownAsOtherClient(const QString& selection, const QByteArray& content, const QString& target) {
        clients.own(selection, content, target);
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    QtPasteboard pasteboard;
    testing::SelectionClients clients;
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
    testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(pasteboard.changeCount(), written);

    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);
}

TEST_F(QtPasteboardDesktopTest, DataAnOwnerNeverDeliversIsAbsent) {
    ownAsOtherClient("clipboard", "stará schránka", "UTF8_STRING");
    ASSERT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    // The owner stops answering; Qt gives up after its own time-out of a few seconds.
    ASSERT_EQ(::kill(pid_t(clients.lastOwnerPid()), SIGSTOP), 0);
    EXPECT_EQ(pasteboard.data(0, "text/plain"), std::nullopt);
    ::kill(pid_t(clients.lastOwnerPid()), SIGCONT);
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
    testing::spinFor(std::chrono::milliseconds(100));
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
