// The leaderboard tab over the real account controller, signed in against a loopback account
// service whose leaderboard and totals procedures the tests script, rendered offscreen: the
// loading, error, empty and ranked contents and a board held through reloads, the row styles,
// the rank summary, the totals tiles, and the safe form of what other accounts send (pictures
// only from https addresses and size-capped, every text plain).
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/insights/insights_qml_types.h"
#include "app/insights/leaderboard_model.h"
#include "app/settings/testing/settings_modal_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/avatar_photo.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::insights {
namespace {

using json = nlohmann::json;
using testing::findIn;
using testing::QmlViewHarness;
using testsupport::AccountServiceCall;
using testsupport::AccountServiceReply;

// The test page insets the tab by 28 at both sides, so in this window the tab is 736 - 56 = 680
// wide.
constexpr QSize kWindow{736, 1180};
// The character that groups digits and binds a saved time to its unit; an expected text with a
// plain space there would not match.
const QString kNbsp = QString(QChar(0x00A0));

// One neighbour as the service sends it. An absent words or avatar leaves its key out of the
// object instead of sending null.
json row(int rank, bool isMe, const std::string& label, int percent, std::optional<int> words,
         std::optional<std::string> avatar = std::nullopt) {
    json r{{"rank", rank}, {"isMe", isMe}, {"label", label}, {"relativePercent", percent}};
    if (words) r["words"] = *words;
    if (avatar) r["avatarUrl"] = *avatar;
    return r;
}

// The leaderboard reply of an account that has opted in; an argument of nullopt leaves its key
// out. Passing nullopt for neighbors thus differs from passing an empty array, which is sent as an
// empty list.
json board(std::optional<int> rank, std::optional<int> words, std::optional<json> neighbors) {
    json b{{"optedIn", true}};
    if (rank) b["rank"] = *rank;
    if (words) b["successfulWords"] = *words;
    if (neighbors) b["neighbors"] = *neighbors;
    return b;
}

// The totals reply. Where a test hands script() a null value instead of this, the totals request
// fails.
json stats(std::int64_t words, std::int64_t seconds, std::int64_t users) {
    return json{{"totalWords", words}, {"totalSeconds", seconds}, {"totalUsers", users}};
}

// Jana in second place between Petr and Eva, with Ondřej fourth.
json fourRows() {
    // The list serves several tests at once: three medal places and a fourth without one, a row
    // without words (Eva), and the percentages 100, 25 and 0 for a full, a quarter and an empty
    // bar.
    return json::array({row(1, false, "Petr", 100, 12'345), row(2, true, "jana", 40, 1'234),
                        row(3, false, "Eva", 25, std::nullopt), row(4, false, "Ondřej", 0, 96)});
}

// Compares the three colour channels one by one and ignores alpha. Meant for pixels read from a
// rendered image, where edges and gradients make exact equality too strict.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

// Colours compared at the 8 bits a channel that the view draws with.
QColor eightBit(QColor c) { return QColor::fromRgba(c.rgba()); }

// The alpha is rounded to 8 bits as well, so 0.6 becomes 153 of 255 and can be compared exactly
// with what colorOf() reads from an item.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return eightBit(c);
}

// The expected colours are written out here and not read from the view's palette, so a changed
// colour makes a test fail. The last three repeat the values of medalColor().
const QColor kInk = eightBit(QColor::fromRgbF(30 / 255.f, 58 / 255.f, 47 / 255.f));
const QColor kGreen = eightBit(QColor::fromRgbF(95 / 255.f, 164 / 255.f, 106 / 255.f));
const QColor kMint = eightBit(QColor::fromRgbF(207 / 255.f, 234 / 255.f, 201 / 255.f));
const QColor kMuted = eightBit(QColor::fromRgbF(0.43f, 0.43f, 0.45f));
const QColor kFog = eightBit(QColor::fromRgbF(0.93f, 0.93f, 0.945f));
const QColor kBorder = eightBit(QColor::fromRgbF(0.88f, 0.88f, 0.895f));
const QColor kGold = eightBit(QColor::fromRgbF(0.83f, 0.68f, 0.21f));
const QColor kSilver = eightBit(QColor::fromRgbF(0.63f, 0.65f, 0.68f));
const QColor kBronze = eightBit(QColor::fromRgbF(0.72f, 0.45f, 0.20f));

// Runs the tab with a signed-in account controller and a scripted service. A test first calls
// script() or sets up a failure or stall, then load(), whose page sends both requests as it
// appears, and then settleLoads() before it looks at the items. boardReply and statsReply are
// shared between the test and the service's handlers, so both sides touch them under the mutex.
class LeaderboardViewTest : public settingstest::SettingsModalHarness {
protected:
    LeaderboardViewTest() {
        // The handler reads boardReply at the time of the call, so a later script() changes what
        // the next reload receives.
        service.onProcedure("leaderboard_neighbors", [this](const AccountServiceCall&) {
            std::lock_guard lock(mutex);
            return AccountServiceReply::ok(boardReply);
        });
        service.onProcedure("global_stats", [this](const AccountServiceCall&) {
            std::lock_guard lock(mutex);
            // statsReply is null until a test scripts it, so a test that says nothing about totals
            // sees them fail.
            if (statsReply.is_null()) return AccountServiceReply::failure(500, "XX000", "totals unavailable");
            return AccountServiceReply::ok(statsReply);
        });
        signIn("jana@example.cz");
        // An EXPECT and not an ASSERT, because the fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(testsupport::settleQueueUntil(queue, [&] { return realAccount->phase().isSignedIn(); }));
        // Must come before a page that imports Velmar.Insights is loaded, or the import would not
        // find its types.
        registerInsightsQmlTypes();
        // The tab as the insights pane holds it, on the modal's canvas.
        testsupport::writeFile(temp.path() / "LeaderboardPage.qml", R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Insights
Rectangle {
    id: page
    required property var controller
    color: Design.Palette.canvas
    LeaderboardInsights {
        objectName: "tab"
        x: 28
        y: 24
        width: page.width - 56
        controller: page.controller
    }
}
)");
    }
    // Drops the view while the controller, which the page holds as a plain pointer, still exists;
    // the controller belongs to the base class and is destroyed after this body.
    ~LeaderboardViewTest() override { harness.reset(); }

    // Takes effect with the next request; what the account already holds stays until a reload. A
    // null totals value makes the totals call fail.
    void script(json leaderboard, json totals) {
        std::lock_guard lock(mutex);
        boardReply = std::move(leaderboard);
        statsReply = std::move(totals);
    }

    // The page with the tab; the tab starts its loads as it appears.
    QQuickItem* load() {
        // An existing controller is kept, so a test can replace the harness and load a new page
        // over the same account. A board held from before then stays until the new reply arrives.
        if (!controller) make();
        QQuickItem* root = harness->load(
            QUrl::fromLocalFile(QString::fromStdString((temp.path() / "LeaderboardPage.qml").string())),
            {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, kWindow);
        layOut();
        return root;
    }
    // Grabbing the window renders a frame, which carries out the items' pending polish and layout;
    // the second settle handles the events this gives rise to. Without it geometry could be read
    // too early.
    void layOut() {
        harness->settle();
        harness->window()->grabWindow();
        harness->settle();
    }
    // Until both loads have ended, then the view catches up.
    void settleLoads() {
        // Waits for the busy flags and not for results, because a failed load ends as well. It
        // must follow something that starts the loads: before that both flags are false and it
        // returns at once.
        EXPECT_TRUE(testsupport::settleQueueUntil(
            queue, [&] { return !realAccount->leaderboardBusy() && !realAccount->globalStatsBusy(); }));
        layOut();
    }
    // Until the other load has ended while the named one ("leaderboard" or "totals") stalls.
    void settleLoadsBut(const std::string& stalled) {
        // The name tells which load to leave out, so the condition looks at the other one's flag;
        // waiting for both would not end while one is stalled.
        EXPECT_TRUE(testsupport::settleQueueUntil(queue, [&] {
            return stalled == "leaderboard" ? !realAccount->globalStatsBusy() : !realAccount->leaderboardBusy();
        }));
        layOut();
    }
    QQuickItem* tab() const { return harness->find("tab"); }
    // Looked up afresh at each call, because a replaced harness brings a new tab with a new model.
    LeaderboardModel* model() const { return tab()->findChild<LeaderboardModel*>("leaderboardModel"); }
    // The tab comes into view again, as on a switch back to it.
    void showAgain() {
        // Becoming visible is what makes the tab ask again. The settle between the two changes
        // lets the hidden state take effect first.
        tab()->setVisible(false);
        harness->settle();
        tab()->setVisible(true);
        layOut();
    }

    std::string content() const { return model()->content().toStdString(); }
    // Which of the four contents is on screen; "" or several names when that is wrong.
    std::string shownContent() const {
        std::string shown;
        for (const char* name : {"leaderboardLoading", "leaderboardError", "leaderboardEmpty", "leaderboardRanked"})
            if (harness->shown(name)) shown += (shown.empty() ? "" : "+") + std::string(name);
        return shown;
    }
    std::vector<QQuickItem*> rows() const {
        std::vector<QQuickItem*> found;
        collect(harness->root(), "leaderboardRow", found);
        // Sorted by the position on screen, so that index 0 is the topmost row whatever order the
        // items have in the tree.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }
    int shownDividers() const {
        std::vector<QQuickItem*> found;
        collect(harness->root(), "leaderboardDivider", found);
        // A hidden divider can still exist as an item, so only the visible ones are counted.
        return static_cast<int>(std::count_if(found.begin(), found.end(), [](QQuickItem* d) { return d->isVisible(); }));
    }
    // Walks the whole item tree and gathers all matches, since the rows share their object names
    // and a lookup for a single item would stop at one.
    static void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
        if (!item) return;
        if (item->objectName() == name) found.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child, name, found);
    }
    // Records a failure that names the missing item, so a renamed object can be told from a wrong
    // value.
    static QQuickItem* in(QQuickItem* item, const char* name) {
        QQuickItem* found = findIn(item, QString::fromUtf8(name));
        if (!found) ADD_FAILURE() << "no " << name;
        return found;
    }
    static QColor colorOf(QQuickItem* item, const char* property = "color") {
        // Rounded to 8 bits so that it compares equal to the constants above, which went through
        // the same step.
        return eightBit(item->property(property).value<QColor>());
    }
    static QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    QColor pixel(const QImage& image, QPointF scenePoint) const {
        // Scene points count logical pixels while the image holds physical ones: at a ratio of 2
        // the point (10, 5) is read at (20, 10).
        const double ratio = image.devicePixelRatio();
        return image.pixelColor((scenePoint * ratio).toPoint());
    }
    // Runs the event loop (network replies arrive there) until the condition holds.
    template <class Condition>
    static bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Events are processed in slices of at most about 10 ms, so the condition and the time
            // limit are looked at regularly even when events keep coming.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return condition();
    }

    // Declared before harness, so it is constructed first and destroyed last; a Qt Quick window
    // needs a living application object.
    testing::OffscreenGuiApplication app;
    std::unique_ptr<QmlViewHarness> harness = std::make_unique<QmlViewHarness>();
    std::mutex mutex;
    // Until a test scripts a board, the account has opted in but has no rank, words or neighbours,
    // which shows the empty card.
    json boardReply = board(std::nullopt, std::nullopt, std::nullopt);
    json statsReply;
};

TEST_F(LeaderboardViewTest, TheFirstLoadShowsTheLoadingCard) {
    script(board(2, 1'234, fourRows()), stats(1'200, 0, 3));
    // Set before load(), because the tab sends its request as it appears and the stall applies to
    // the next one.
    service.stallNext("rpc/leaderboard_neighbors");
    ASSERT_TRUE(load());
    EXPECT_TRUE(realAccount->leaderboardBusy()) << "the tab asks for the board as it appears";
    EXPECT_EQ(shownContent(), "leaderboardLoading");
    EXPECT_EQ(harness->text("leaderboardLoadingText"), QString::fromUtf8("Načítám žebříček…"));
    EXPECT_EQ(colorOf(harness->find("leaderboardLoadingText")), kMuted);
    EXPECT_EQ(harness->find("leaderboardLoadingText")->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_TRUE(harness->shown("leaderboardSpinner"));
    EXPECT_EQ(colorOf(in(harness->find("leaderboardLoading"), "tavrinCardBackground")), QColor(Qt::white));
    // The spinner and the text share a vertical centre.
    EXPECT_NEAR(sceneRect(harness->find("leaderboardSpinner")).center().y(),
                sceneRect(harness->find("leaderboardLoadingText")).center().y(), 1);
    harness->grab("leaderboard_loading");
    // The totals' own load is not held by the board's.
    settleLoadsBut("leaderboard");
    EXPECT_TRUE(realAccount->globalStats());
    EXPECT_EQ(shownContent(), "leaderboardLoading") << "the totals belong to the board";
}

TEST_F(LeaderboardViewTest, TheRankedBoardShowsTheSummaryTheRowsAndTheTotals) {
    script(board(2, 1'234, fourRows()), stats(1'234'567, 3'600, 12));
    ASSERT_TRUE(load());
    settleLoads();
    EXPECT_EQ(content(), "ranked");
    EXPECT_EQ(shownContent(), "leaderboardRanked");

    // Summary, rows card and totals, 14 apart, in that order.
    const QRectF summary = harness->geometry("rankSummary");
    const QRectF card = harness->geometry("leaderboardRows");
    const QRectF totals = harness->geometry("globalTotals");
    EXPECT_EQ(card.top(), summary.bottom() + 14);
    EXPECT_EQ(totals.top(), card.bottom() + 14);
    // The summary takes the full width of the tab and not just that of its content.
    EXPECT_EQ(summary.width(), tab()->width());
    EXPECT_EQ(colorOf(in(harness->find("leaderboardRows"), "tavrinCardBackground")), QColor(Qt::white));

    EXPECT_EQ(harness->text("rankSummaryRank"), "#2");
    EXPECT_EQ(harness->text("rankSummaryWordsCount"), "1" + kNbsp + "234");
    EXPECT_TRUE(harness->shown("rankSummaryWords"));

    const auto shown = rows();
    ASSERT_EQ(shown.size(), 4u);
    QStringList names;
    for (QQuickItem* r : shown) names << in(r, "rowName")->property("text").toString();
    EXPECT_EQ(names, (QStringList{"Petr", "jana", "Eva", QString::fromUtf8("Ondřej")})) << "in the service's order";
    EXPECT_EQ(in(shown[0], "rowWordsCount")->property("text").toString(), "12" + kNbsp + "345");
    EXPECT_EQ(in(shown[1], "rowWordsCount")->property("text").toString(), "1" + kNbsp + "234");
    EXPECT_EQ(in(shown[3], "rowWordsCount")->property("text").toString(), "96");
    EXPECT_EQ(shownDividers(), 3) << "after every row but the last";

    EXPECT_EQ(harness->text("globalWordsValue"), "1" + kNbsp + "234" + kNbsp + "567");
    EXPECT_EQ(harness->text("globalWordsAccounts"), QString::fromUtf8("12 diktujících účtů"));
    // 30 864 minutes of typing less 60 of dictating: 30 804 minutes, 21 days.
    EXPECT_EQ(harness->text("globalTimeValue"), "21" + kNbsp + QString::fromUtf8("dní"));
    harness->grab("leaderboard_ranked");
}

TEST_F(LeaderboardViewTest, EveryWordCountTakesTheCzechFormOfItsNumber) {
    // The summary's own words, a row's words and the totals, each at 1, 3 and 5.
    const struct {
        int count;
        const char* own;
        const char* plain;
    } cases[] = {
        {1, "vaše slovo", "slovo"},
        {3, "vaše slova", "slova"},
        {5, "vašich slov", "slov"},
    };
    // A pass checks one grammatical form in all places at once: the same count goes into the
    // summary, both rows and the totals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        script(board(2, c.count, json::array({row(1, false, "Petr", 100, c.count), row(2, true, "jana", 40, c.count)})),
               stats(c.count, 0, 1));
        // The new harness replaces the old window, and its fresh tab asks for the newly scripted
        // numbers as it appears.
        harness = std::make_unique<QmlViewHarness>();
        ASSERT_TRUE(load());
        settleLoads();
        // The text is checked on the model and on the item, which tells a wrong word form from a
        // wrong binding.
        EXPECT_EQ(model()->successfulWordsUnit(), QString::fromUtf8(c.own));
        EXPECT_EQ(harness->text("rankSummaryWordsUnit"), QString::fromUtf8(c.own));
        const QVariantList modelRows = model()->rows();
        ASSERT_EQ(modelRows.size(), 2);
        for (const QVariant& r : modelRows) EXPECT_EQ(r.toMap().value("wordsUnit").toString(), QString::fromUtf8(c.plain));
        EXPECT_EQ(model()->totalWordsUnit(), QString::fromUtf8(c.plain));
        EXPECT_EQ(harness->text("globalWordsUnit"), QString::fromUtf8(c.plain));
    }
}

TEST_F(LeaderboardViewTest, TheOwnRowIsWashedBoldAndGreenTheOthersPlain) {
    // Ranks 4 to 6 keep medals and rings out of this test, and percentages of 60 and more leave
    // the bars long enough to sample at both ends. The own row stands between the two others, so a
    // style that spilled over would show on either side.
    script(board(5, 300, json::array({row(4, false, "Petr", 80, 400), row(5, true, "jana", 60, 300),
                                      row(6, false, "eva", 100, 200)})),
           nullptr);
    ASSERT_TRUE(load());
    settleLoads();
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    const QImage image = harness->grab("leaderboard_row_styles");
    struct Case {
        QQuickItem* row;
        bool isMe;
    };
    for (const Case& c : {Case{shown[1], true}, Case{shown[0], false}, Case{shown[2], false}}) {
        const std::string who = in(c.row, "rowName")->property("text").toString().toStdString();
        EXPECT_EQ(colorOf(c.row), c.isMe ? withAlpha(kFog, 0.6) : QColor(Qt::transparent)) << who;
        EXPECT_EQ(in(c.row, "rowName")->property("font").value<QFont>().weight(), c.isMe ? QFont::DemiBold : QFont::Normal)
            << who;
        EXPECT_EQ(colorOf(in(c.row, "rowAvatarPlaceholder")), c.isMe ? kGreen : kFog) << who;
        EXPECT_EQ(colorOf(in(c.row, "rowAvatarInitial")), c.isMe ? QColor(Qt::white) : kInk) << who;
        EXPECT_EQ(colorOf(in(c.row, "rowRank")), c.isMe ? kInk : kMuted) << who;
        EXPECT_TRUE(in(c.row, "rowRank")->isVisible()) << who << ": no medal below the third place";
        EXPECT_FALSE(in(c.row, "rowMedal")->isVisible()) << who;
        EXPECT_FALSE(in(c.row, "rowAvatarRing")->isVisible()) << who;
        // The bar: green to ink along the own row's fill, the hairline grey on the others.
        const QRectF fill = sceneRect(in(c.row, "rowBarFill"));
        // Sampled 3 inside the ends, because a pixel right at an edge can mix with what lies
        // beside it. The gradient has already moved on a little at these points, hence the wider
        // tolerance of 14.
        const QColor start = pixel(image, {fill.left() + 3, fill.center().y()});
        const QColor end = pixel(image, {fill.right() - 3, fill.center().y()});
        EXPECT_TRUE(near(start, c.isMe ? kGreen : kBorder, 14)) << who << " " << describe(start);
        EXPECT_TRUE(near(end, c.isMe ? kInk : kBorder, 14)) << who << " " << describe(end);
        EXPECT_EQ(sceneRect(in(c.row, "rowBarTrack")).height(), 6);
        EXPECT_EQ(colorOf(in(c.row, "rowBarTrack")), kFog);
    }
    EXPECT_EQ(in(shown[1], "rowRank")->property("text").toString(), "#5");
    EXPECT_EQ(in(shown[1], "rowRank")->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(in(shown[0], "rowAvatarInitial")->property("text").toString(), "P");
    EXPECT_EQ(in(shown[2], "rowAvatarInitial")->property("text").toString(), "e") << "not turned to upper case";
    // The row's insets: 11 above and below, 10 at the sides; the avatar 34 square.
    const QRectF avatar = sceneRect(in(shown[0], "rowAvatar"));
    EXPECT_EQ(avatar.size(), QSizeF(34, 34));
    // The avatar's 34 plus 11 above and 11 below make a row 56 high.
    EXPECT_EQ(sceneRect(shown[0]).height(), 34 + 22);
    EXPECT_EQ(sceneRect(in(shown[0], "rowRankCell")).left(), sceneRect(shown[0]).left() + 10);
    // An inset of 10, the rank cell of 30 and a gap of 14 put the avatar 54 from the row's left
    // edge.
    EXPECT_EQ(avatar.left(), sceneRect(in(shown[0], "rowRankCell")).left() + 30 + 14);
    EXPECT_FALSE(harness->shown("globalTotals")) << "totals that failed to load are left out";
}

TEST_F(LeaderboardViewTest, TheFirstThreePlacesWearMedalsAndRingsAndTheFourthARank) {
    // The board's own rank is 1 here while the row marked isMe has rank 2. The badge checked at
    // the end must therefore follow the board's rank field and not the own row.
    script(board(1, 12'345, fourRows()), nullptr);
    ASSERT_TRUE(load());
    settleLoads();
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 4u);
    // Indexed like the rows: rows() sorts from the top and the board comes in rank order, so index
    // i is place i + 1.
    const QColor medals[] = {kGold, kSilver, kBronze};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* medal = in(shown[i], "rowMedal");
        EXPECT_TRUE(medal->isVisible()) << i + 1;
        EXPECT_EQ(medal->property("name").toString(), "medal.fill");
        EXPECT_EQ(colorOf(medal), medals[i]) << i + 1;
        EXPECT_EQ(medal->width(), 15);
        EXPECT_FALSE(in(shown[i], "rowRank")->isVisible()) << i + 1;
        QQuickItem* ring = in(shown[i], "rowAvatarRing");
        EXPECT_TRUE(ring->isVisible()) << i + 1;
        // border is a grouped property, so it is read as an object first and its colour and width
        // are read from that.
        EXPECT_EQ(eightBit(ring->property("border").value<QObject*>()->property("color").value<QColor>()), medals[i]);
        EXPECT_EQ(ring->property("border").value<QObject*>()->property("width").toReal(), 2);
        EXPECT_EQ(ring->size(), QSizeF(34, 34));
    }
    EXPECT_TRUE(in(shown[3], "rowRank")->isVisible());
    EXPECT_EQ(in(shown[3], "rowRank")->property("text").toString(), "#4");
    EXPECT_FALSE(in(shown[3], "rowMedal")->isVisible());
    EXPECT_FALSE(in(shown[3], "rowAvatarRing")->isVisible());

    // The first place's badge: the gold medal on a gold tint.
    EXPECT_EQ(colorOf(harness->find("rankBadgeFill")), withAlpha(kGold, 0.22));
    EXPECT_EQ(harness->find("rankBadgeSymbol")->property("name").toString(), "medal.fill");
    EXPECT_EQ(colorOf(harness->find("rankBadgeSymbol")), kGold);
    EXPECT_EQ(harness->geometry("rankBadge").size(), QSizeF(54, 54));
    harness->grab("leaderboard_medals");
}

TEST_F(LeaderboardViewTest, TheSummaryBadgeFollowsTheRank) {
    struct Case {
        int rank;
        QColor fill;
        const char* symbol;
        QColor tint;
        const char* gallery;
    };
    // Ranks 3 and 4 lie on either side of the change from medal to trophy, and 1204 checks that a
    // long rank keeps its digits together. Where gallery is null the picture is not grabbed.
    for (const Case& c : {Case{2, withAlpha(kSilver, 0.22), "medal.fill", kSilver, nullptr},
                          Case{3, withAlpha(kBronze, 0.22), "medal.fill", kBronze, nullptr},
                          Case{4, withAlpha(kMint, 0.5), "trophy.fill", kInk, "leaderboard_rank_four"},
                          Case{1204, withAlpha(kMint, 0.5), "trophy.fill", kInk, "leaderboard_rank_1204"}}) {
        script(board(c.rank, 1'234, json::array({row(c.rank, true, "jana", 100, 1'234)})), nullptr);
        // A fresh window for each rank, so nothing checked below can be left over from the
        // previous badge.
        harness = std::make_unique<QmlViewHarness>();
        ASSERT_TRUE(load());
        settleLoads();
        EXPECT_EQ(harness->text("rankSummaryRank"), "#" + QString::number(c.rank)) << "ungrouped digits";
        EXPECT_EQ(colorOf(harness->find("rankBadgeFill")), c.fill) << c.rank;
        EXPECT_EQ(harness->find("rankBadgeSymbol")->property("name").toString(), c.symbol) << c.rank;
        EXPECT_EQ(colorOf(harness->find("rankBadgeSymbol")), c.tint) << c.rank;
        EXPECT_EQ(shownDividers(), 0) << "a list of one row has no divider";
        if (c.gallery) harness->grab(c.gallery);
    }
}

TEST_F(LeaderboardViewTest, ASummaryWithoutWordsAndABoardWithoutRankOrRowWords) {
    // No words of the user: the summary keeps its rank only.
    script(board(3, std::nullopt, fourRows()), stats(0, 0, 1));
    // Although Eva's row has no words and the user's own count is missing, the board has rows and
    // so counts as ranked.
    ASSERT_TRUE(load());
    settleLoads();
    EXPECT_TRUE(harness->shown("rankSummary"));
    EXPECT_FALSE(harness->shown("rankSummaryWords"));
    EXPECT_EQ(harness->text("rankSummaryRank"), "#3");
    // A row without words has no count column; its name and bar take the room.
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_FALSE(in(shown[2], "rowWords")->isVisible());
    EXPECT_TRUE(in(shown[1], "rowWords")->isVisible());
    EXPECT_GE(in(shown[1], "rowWords")->width(), 56);
    // The row with words gives up at least 56 for the count column and 14 for the gap before it,
    // so the bar in Eva's row must be at least 70 wider.
    EXPECT_GE(in(shown[2], "rowBarTrack")->width(), in(shown[1], "rowBarTrack")->width() + 56 + 14);
    // relativePercent 0 draws the bare track, 100 fills it, 25 a quarter of it.
    EXPECT_EQ(in(shown[3], "rowBarFill")->width(), 0);
    EXPECT_EQ(in(shown[0], "rowBarFill")->width(), in(shown[0], "rowBarTrack")->width());
    EXPECT_DOUBLE_EQ(in(shown[2], "rowBarFill")->width(), in(shown[2], "rowBarTrack")->width() / 4);
    harness->grab("leaderboard_no_own_words");

    // No rank: the rows card and the totals without a summary.
    script(board(std::nullopt, 1'234, fourRows()), stats(0, 0, 1));
    // The same tab is kept, so this also checks that a summary already on screen goes away when a
    // reload brings no rank. The reply still has the user's word count, which is not enough to
    // show the summary.
    showAgain();
    settleLoads();
    EXPECT_EQ(shownContent(), "leaderboardRanked");
    EXPECT_FALSE(harness->shown("rankSummary"));
    EXPECT_TRUE(harness->shown("leaderboardRows"));
    EXPECT_TRUE(harness->shown("globalTotals"));
    EXPECT_EQ(harness->geometry("leaderboardRows").top(), harness->geometry("tab").top()) << "the rows card leads";
    harness->grab("leaderboard_no_rank");
}

TEST_F(LeaderboardViewTest, NoRowsShowTheEmptyCardWithoutTheSummary) {
    struct Case {
        json leaderboard;
        const char* what;
    };
    for (const Case& c : {Case{board(7, 120, json::array()), "a rank with an empty list"},
                          Case{board(7, 120, std::nullopt), "a result without neighbours"},
                          Case{json{{"optedIn", false}}, "an account that has not opted in"}}) {
        // Totals are sent in all three cases, so their absence on screen comes from the empty
        // board and not from a failed request.
        script(c.leaderboard, stats(10, 10, 2));
        harness = std::make_unique<QmlViewHarness>();
        ASSERT_TRUE(load());
        settleLoads();
        EXPECT_EQ(shownContent(), "leaderboardEmpty") << c.what;
        EXPECT_FALSE(harness->shown("rankSummary")) << c.what;
        EXPECT_FALSE(harness->shown("globalTotals")) << c.what << ": the totals belong to the board";
    }
    // The checks from here on look at the window of the last case, since each pass replaced the
    // harness.
    QQuickItem* empty = harness->find("leaderboardEmpty");
    EXPECT_EQ(colorOf(in(empty, "tavrinCardBackground")), QColor(Qt::white));
    EXPECT_EQ(findIn(empty, "tavrinEmptyState")->property("symbol").toString(), "trophy");
    EXPECT_EQ(findIn(empty, "tavrinEmptyStateTitle")->property("text").toString(), QString::fromUtf8("Zatím žádné pořadí"));
    EXPECT_EQ(findIn(empty, "tavrinEmptyStateDetail")->property("text").toString(),
              QString::fromUtf8("Jakmile nadiktujete první slova, objevíte se v žebříčku."));
    harness->grab("leaderboard_empty");
}

TEST_F(LeaderboardViewTest, AFailureWithNothingHeldShowsTheMessageAndAReloadStartsOver) {
    // Takes the place of one reply: the tab's next board request fails, and later ones get the
    // scripted board again. It has to be set before load() sends that request.
    service.failNext("rpc/leaderboard_neighbors", 500, json{{"code", "XX000"}, {"message", "board down"}});
    ASSERT_TRUE(load());
    settleLoads();
    ASSERT_TRUE(realAccount->leaderboardError());
    // Copied now, because the second failure below replaces the held message and the two are
    // compared.
    const QString message = QString::fromStdString(*realAccount->leaderboardError());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(shownContent(), "leaderboardError");
    QQuickItem* error = harness->find("leaderboardError");
    EXPECT_EQ(colorOf(in(error, "tavrinCardBackground")), QColor(Qt::white));
    EXPECT_EQ(findIn(error, "tavrinEmptyState")->property("symbol").toString(), "trophy");
    EXPECT_EQ(findIn(error, "tavrinEmptyStateTitle")->property("text").toString(),
              QString::fromUtf8("Žebříček se nepodařilo načíst"));
    EXPECT_EQ(findIn(error, "tavrinEmptyStateDetail")->property("text").toString(), message) << "unchanged";
    harness->grab("leaderboard_error");

    // A new failure shows its own message; then a success shows the board.
    service.failNext("rpc/leaderboard_neighbors", 503, json{{"code", "XX001"}, {"message", "still down"}});
    showAgain();
    settleLoads();
    EXPECT_EQ(shownContent(), "leaderboardError");
    EXPECT_NE(QString::fromStdString(*realAccount->leaderboardError()), message);
    EXPECT_EQ(findIn(harness->find("leaderboardError"), "tavrinEmptyStateDetail")->property("text").toString(),
              QString::fromStdString(*realAccount->leaderboardError()));
    // No failure is set up for this request, so the scripted board gets through.
    script(board(2, 1'234, fourRows()), nullptr);
    showAgain();
    settleLoads();
    EXPECT_EQ(shownContent(), "leaderboardRanked");
    // A load that succeeds also clears the error the account held.
    EXPECT_FALSE(realAccount->leaderboardError());
}

TEST_F(LeaderboardViewTest, AReloadAfterAFailureShowsTheLoadingCardAgain) {
    service.failNext("rpc/leaderboard_neighbors", 500, json{{"code", "XX000"}, {"message", "board down"}});
    // The default board reply has no rows, but it is not reached here because the first request
    // fails.
    ASSERT_TRUE(load());
    settleLoads();
    ASSERT_EQ(shownContent(), "leaderboardError");
    // Back on the tab: the loading card again although the old message is still held.
    service.stallNext("rpc/leaderboard_neighbors");
    showAgain();
    EXPECT_TRUE(realAccount->leaderboardBusy());
    // The account keeps the old error while the new load runs. leaderboardContent() looks at busy
    // before error, which is why the loading card wins.
    EXPECT_TRUE(realAccount->leaderboardError());
    EXPECT_EQ(shownContent(), "leaderboardLoading");
}

TEST_F(LeaderboardViewTest, AHeldBoardStaysOnScreenWhileItReloads) {
    script(board(2, 1'234, fourRows()), stats(4'000, 60, 2));
    ASSERT_TRUE(load());
    settleLoads();
    ASSERT_EQ(shownContent(), "leaderboardRanked");
    // One request for the first appearance; the wait for 2 below then proves that showing the tab
    // again has sent another.
    EXPECT_EQ(service.requestsTo("rpc/leaderboard_neighbors").size(), 1u);

    // Each coming into view asks again.
    service.stallNext("rpc/leaderboard_neighbors");
    showAgain();
    EXPECT_TRUE(realAccount->leaderboardBusy());
    // The busy flag shows only that a load was started, while this shows that the request reached
    // the service. There is no settleLoads() here, since the stalled request keeps the board busy.
    EXPECT_TRUE(service.waitForRequestsTo("rpc/leaderboard_neighbors", 2));
    EXPECT_EQ(shownContent(), "leaderboardRanked") << "no loading card while a board is held";
    EXPECT_EQ(rows().size(), 4u) << "the held board";
    EXPECT_EQ(harness->text("rankSummaryRank"), "#2");
    harness->grab("leaderboard_reloading");
}

TEST_F(LeaderboardViewTest, AFailedReloadChangesNothingAndAGoodOneShowsTheNewBoard) {
    script(board(2, 1'234, fourRows()), stats(4'000, 60, 2));
    ASSERT_TRUE(load());
    settleLoads();
    ASSERT_EQ(shownContent(), "leaderboardRanked");

    // The new board is scripted before the failure is set up. The failing reload must therefore
    // show none of it, and the reload after that receives it without another script().
    script(board(1, 1'500, json::array({row(1, true, "jana", 100, 1'500), row(2, false, "Petr", 82, 1'234)})),
           stats(4'000, 60, 2));
    service.failNext("rpc/leaderboard_neighbors", 500, json{{"code", "XX000"}, {"message", "board down"}});
    showAgain();
    settleLoads();
    // Makes sure that the reload really went out, as an unchanged board would also be seen if
    // nothing had been asked.
    EXPECT_EQ(service.requestsTo("rpc/leaderboard_neighbors").size(), 2u);
    EXPECT_TRUE(realAccount->leaderboardError());
    EXPECT_EQ(shownContent(), "leaderboardRanked");
    // Four rows are the old board; the new one has two.
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(harness->text("rankSummaryRank"), "#2");

    showAgain();
    settleLoads();
    EXPECT_EQ(shownContent(), "leaderboardRanked");
    // The two rows and rank 1 come from the board scripted before the failure, so the error did
    // not keep the next reload from replacing the held result.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(harness->text("rankSummaryRank"), "#1");
    EXPECT_EQ(in(rows()[1], "rowName")->property("text").toString(), "Petr");
}

TEST_F(LeaderboardViewTest, TotalsThatFailToReloadVanishWithoutAMessage) {
    script(board(2, 1'234, fourRows()), stats(4'000, 60, 2));
    ASSERT_TRUE(load());
    settleLoads();
    EXPECT_TRUE(harness->shown("globalTotals"));
    // The same board is sent again and only the totals fail, so a change in the board's content or
    // error could come only from the totals.
    script(board(2, 1'234, fourRows()), nullptr);
    showAgain();
    settleLoads();
    // Totals behave unlike the board here: a failed reload drops the ones held before, and with
    // them the tiles.
    EXPECT_FALSE(realAccount->globalStats());
    EXPECT_FALSE(harness->shown("globalTotals"));
    EXPECT_EQ(shownContent(), "leaderboardRanked");
    EXPECT_FALSE(realAccount->leaderboardError());
}

TEST_F(LeaderboardViewTest, TheTotalsTilesShareTheRowAndKeepTheirHeight) {
    struct Case {
        json totals;
        const char* words;
        const char* accounts;
        const char* saved;
        const char* gallery;
    };
    // 1220 words are 30.5 minutes of typing and round to 31; 4800 words are 120 minutes, or 2 h.
    // The large case is 308 641 972.5 minutes less 600 of dictating, which rounds to 308 641 373
    // and holds 214 334 whole days.
    const Case cases[] = {
        {stats(0, 0, 0), "0", "0 diktujících účtů", "0 min", "global_totals_zero"},
        {stats(1'220, 0, 1), "1\xC2\xA0" "220", "1 diktující účet", "31 min", "global_totals_one_account"},
        {stats(4'800, 0, 2), "4\xC2\xA0" "800", "2 diktující účty", "2 h", "global_totals_hours"},
        {stats(12'345'678'901, 36'000, 48'213), "12\xC2\xA0" "345\xC2\xA0" "678\xC2\xA0" "901", "48\xC2\xA0" "213 diktujících účtů",
         "214 334 dní", "global_totals_large"},
    };
    for (const Case& c : cases) {
        // The board needs a row even though only the totals are tested, because the tiles are
        // shown only with a ranked board.
        script(board(2, 1'234, json::array({row(2, true, "jana", 100, 1'234)})), c.totals);
        harness = std::make_unique<QmlViewHarness>();
        ASSERT_TRUE(load());
        settleLoads();
        EXPECT_EQ(harness->text("globalWordsValue"), QString::fromUtf8(c.words)) << c.gallery;
        EXPECT_EQ(harness->text("globalWordsAccounts"), QString::fromUtf8(c.accounts)) << c.gallery;
        // The saved time's count is grouped and bound to its unit by no-break spaces.
        EXPECT_EQ(harness->text("globalTimeValue"), QString::fromUtf8(c.saved).replace(u' ', kNbsp)) << c.gallery;

        const QRectF words = harness->geometry("globalWordsTile");
        const QRectF time = harness->geometry("globalTimeTile");
        // In a tab 680 wide with a gap of 14 each tile is (680 - 14) / 2 = 333 wide.
        EXPECT_EQ(words.width(), time.width()) << "they share the row equally";
        EXPECT_EQ(time.left(), words.right() + 14);
        EXPECT_EQ(words.top(), time.top()) << "top-aligned";
        EXPECT_EQ(time.right(), harness->geometry("tab").right());
        EXPECT_GE(words.height(), 240);
        // The unit stands after the value, so this catches a long count that pushes it into the
        // tile's margin of 24.
        EXPECT_LE(harness->geometry("globalWordsUnit").right(), words.right() - 24) << c.gallery << ": inside the tile";
        EXPECT_GE(time.height(), 240);
        harness->grab(c.gallery);
    }
    // The spare height pushes the footers down, past the value by at least the flexible space.
    const QRectF footer = harness->geometry("globalWordsAccounts");
    const QRectF tile = harness->geometry("globalWordsTile");
    // Measured in the last case's window, which holds the large totals.
    EXPECT_GT(footer.top(), tile.top() + tile.height() / 2);
    EXPECT_GE(harness->geometry("globalWordsValue").top(), harness->geometry("globalWordsTitle").bottom() + 12);
    // Each tile is as high as its content needs (top-aligned, at least 240): the badge lies
    // within its own tile's margin.
    EXPECT_LE(harness->geometry("globalTimeBadge").bottom(), harness->geometry("globalTimeTile").bottom() - 24);

    // These styles do not depend on the scripted numbers, so one look after the loop is enough.
    QQuickItem* wordsTile = harness->find("globalWordsTile");
    EXPECT_EQ(colorOf(in(wordsTile, "totalsTileBackground")),
              withAlpha(QColor::fromRgbF(0.965f, 0.965f, 0.972f), 0.42));
    EXPECT_EQ(colorOf(in(harness->find("globalTimeTile"), "totalsTileBackground")), QColor(Qt::white));
    EXPECT_EQ(in(wordsTile, "totalsTileBackground")->property("radius").toReal(), 24);
    EXPECT_EQ(harness->find("globalWordsSymbol")->property("name").toString(), "waveform");
    EXPECT_EQ(harness->find("globalTimeSymbol")->property("name").toString(), "clock");
    EXPECT_EQ(colorOf(harness->find("globalTimeBadge")), kMint);
    EXPECT_EQ(colorOf(harness->find("globalTimeLogo"), "tint"), kInk);
    // The form that belongs to the last case's count of 12 345 678 901.
    EXPECT_EQ(harness->text("globalWordsUnit"), "slov");
    EXPECT_EQ(harness->text("globalTimeCaption"), QString::fromUtf8("čas, který zůstal na práci"));
    // The unit sits on the value's baseline.
    QQuickItem* value = harness->find("globalWordsValue");
    QQuickItem* unit = harness->find("globalWordsUnit");
    // baselineOffset() counts from the top of its own item, so both baselines are mapped to the
    // scene before they are compared.
    EXPECT_NEAR(value->mapToScene({0, value->baselineOffset()}).y(), unit->mapToScene({0, unit->baselineOffset()}).y(), 0.5);
}

TEST_F(LeaderboardViewTest, ALongSavedTimeStaysOnOneLineAndShrinksAtMostToSixTenths) {
    // A narrow tab: the tiles are 200 wide.
    script(board(2, 1'234, json::array({row(2, true, "jana", 100, 1'234)})),
           stats(9'000'000'000'000'000'000, 0, 3));
    // This test does not go through load(), so it has to make the controller itself. It loads the
    // tab directly, without the page's insets, and the whole 414 goes to two tiles and their gap
    // of 14.
    make();
    ASSERT_TRUE(harness->load(insightsComponentUrl("LeaderboardInsights.qml"),
                              {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, QSize(414, 900)));
    settleLoads();
    QQuickItem* value = harness->find("globalTimeValue");
    // 9e18 words at 40 a minute are 2.25e17 minutes, and divided by 1440 that is 1.5625e14 days.
    EXPECT_EQ(value->property("text").toString(), QString::fromUtf8("156 250 000 000 000 dní").replace(u' ', kNbsp));
    EXPECT_EQ(value->property("lineCount").toInt(), 1);
    EXPECT_EQ(value->property("fontSizeMode").toInt(), 1) << "Text.HorizontalFit";
    // 0.6 times 54 is 32.4; rounding up to 33 keeps the text from going below six tenths.
    EXPECT_EQ(value->property("minimumPixelSize").toInt(), 33) << "0.6 of 54, whole pixels";
    // The extra 1 allows for rounding in the measured width of the text.
    EXPECT_LE(value->property("contentWidth").toReal(), value->width() + 1);
    harness->grab("global_totals_shrunk");
}

TEST_F(LeaderboardViewTest, OtherAccountsPicturesLoadOnlyFromHttpsAndWithinTheCap) {
    // A picture server the tests trust, and a plain one that must never be asked.
    const testsupport::TestCertificate certificate = testsupport::TestCertificate::generate();
    testsupport::LoopbackHttpServer secure(testsupport::LoopbackServerOptions{.tls = certificate});
    testsupport::LoopbackHttpServer plain;
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    // The certificate is generated for this test and unknown to the system, so without adding it
    // as an authority the TLS handshake would fail and no https picture would arrive. It has to be
    // in place before the page starts its downloads.
    trusting.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(certificate.certificatePem)));
    QSslConfiguration::setDefaultConfiguration(trusting);
    // The default TLS configuration applies to the whole process. The destructor puts the old one
    // back even when an ASSERT leaves the test early, so later tests do not inherit the extra
    // authority.
    struct Restore {
        QSslConfiguration configuration;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(configuration); }
    } restore{before};

    QImage red(64, 48, QImage::Format_RGB32);
    // A strong red, far from the placeholders' green and grey, so one pixel tells whether the
    // picture or its placeholder is on top.
    red.fill(QColor(220, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The same picture padded past the cap: it would decode, so only the cap keeps it out.
    QByteArray oversized = png + QByteArray(AvatarPhoto::maxBytes, '\0');
    // Checks the premise: the padded file still decodes, so the failed status below comes from its
    // size and not from a broken picture.
    ASSERT_FALSE(QImage::fromData(oversized).isNull());
    secure.setHandler([&](const testsupport::RecordedHttpRequest& request) {
        if (request.target == "/big.png") return testsupport::HttpReply::ok(oversized.toStdString(), "image/png");
        if (request.target == "/endless.png") return testsupport::HttpReply::endlessChunks(3 * 1024 * 1024, 64 * 1024);
        return testsupport::HttpReply::ok(png.toStdString(), "image/png");
    });
    plain.respondWith(testsupport::HttpReply::ok(png.toStdString(), "image/png"));

    const std::string https = secure.url("/face.png");
    // An https address with no host passes the service's scheme check; the view refuses it too.
    script(board(2, 1'234, json::array({row(1, false, "Petr", 100, 400, https),
                                         row(2, true, "jana", 40, 160, plain.url("/plain.png")),
                                         row(3, false, "Eva", 30, 120, secure.url("/big.png")),
                                         row(4, false, "Ota", 20, 80, secure.url("/endless.png")),
                                         row(5, false, "Iva", 10, 40, "javascript:alert(1)"),
                                         row(6, false, "Max", 5, 20, "https:///face.png"),
                                         row(7, false, "Ema", 2, 8, std::nullopt)})),
           nullptr);
    ASSERT_TRUE(load());
    settleLoads();
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 7u);
    // The index counts from 0, so photo(0) is Petr's good picture and photo(6) is Ema's row
    // without one. The cast has no check at run time and relies on the item of that name being an
    // AvatarPhoto.
    auto photo = [&](int i) { return static_cast<AvatarPhoto*>(in(shown[i], "rowAvatarPhoto")); };

    // The view sends its downloads from this thread: wait while its events run, until every
    // load that ends has ended, however long a loaded machine takes. The endless one stalls
    // past the cap with its connection open.
    using Status = AvatarPhoto::Status;
    const auto loading = [&] {
        for (int i : {0, 1, 2, 4, 5, 6})
            if (photo(i)->status() == Status::loading) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return !loading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(photo(0)->status(), Status::ready) << "the https picture arrives";
    EXPECT_TRUE(photo(0)->loaded());
    EXPECT_TRUE(photo(0)->isVisible());
    EXPECT_EQ(photo(0)->source(), QUrl(QString::fromStdString(https)));
    // The plain http, script and hostless addresses and the missing one all leave the source
    // empty. The status is none and not failed, because there was nothing to download.
    for (int i : {1, 4, 5, 6}) {
        EXPECT_TRUE(photo(i)->source().isEmpty()) << i + 1;
        EXPECT_EQ(photo(i)->status(), Status::none) << i + 1;
        EXPECT_FALSE(photo(i)->loaded()) << i + 1;
    }
    EXPECT_TRUE(waitFor([&] { return secure.requestCount() >= 3; }, std::chrono::seconds(60)))
        << "one request per https picture";
    // Looked at after the other downloads have ended, so a request sent here by mistake would have
    // had time to arrive.
    EXPECT_EQ(plain.requestCount(), 0u) << "nothing is fetched from a plain http address";
    EXPECT_EQ(photo(2)->status(), Status::failed) << "a picture past the size cap is dropped";
    EXPECT_FALSE(photo(2)->loaded());
    // Tested as not ready instead of failed, since this download may still be open at this point.
    EXPECT_NE(photo(3)->status(), Status::ready) << "an endless picture is never shown";
    EXPECT_FALSE(photo(3)->loaded());

    // The loaded picture covers its placeholder, clipped to the circle; the others show theirs.
    const QImage image = harness->grab("leaderboard_avatars");
    const QRectF loaded = sceneRect(in(shown[0], "rowAvatar"));
    EXPECT_TRUE(near(pixel(image, loaded.center()), QColor(220, 20, 20))) << describe(pixel(image, loaded.center()));
    // The point lies 15 to the left of and 15 above the centre, about 21 away, while the circle in
    // a square of 34 has a radius of 17.
    EXPECT_FALSE(near(pixel(image, loaded.topLeft() + QPointF(2, 2)), QColor(220, 20, 20), 40)) << "outside the circle";
    for (int i = 1; i < 7; ++i) {
        const QRectF avatar = sceneRect(in(shown[i], "rowAvatar"));
        // Index 1 is the user's own row, whose placeholder is green.
        const QColor expected = i == 1 ? kGreen : kFog;
        // Beside the initial, inside the circle.
        const QColor seen = pixel(image, avatar.center() + QPointF(-11, 0));
        EXPECT_TRUE(near(seen, expected, 10)) << i + 1 << " " << describe(seen);
    }
    EXPECT_EQ(in(shown[6], "rowAvatarInitial")->property("text").toString(), "E");
}

TEST_F(LeaderboardViewTest, EveryTextOfTheServiceIsShownAsPlainText) {
    const std::string picture = "https://127.0.0.1:9/x.png";
    const std::string markup = "<img src=\"" + picture + "\"><b>Tučně</b>";
    script(board(2, 1'234, json::array({row(1, false, markup, 100, 400), row(2, true, "<i>jana</i> &amp; spol.", 50, 200),
                                         row(3, false, "", 10, 20)})),
           stats(4'000, 60, 2));
    ASSERT_TRUE(load());
    settleLoads();
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    // The text property gives back the same string whichever way it is drawn, so these lines show
    // only that nothing was escaped or cut. The width and the textFormat checks below show that it
    // is drawn as plain text.
    EXPECT_EQ(in(shown[0], "rowName")->property("text").toString(), QString::fromStdString(markup));
    EXPECT_EQ(in(shown[1], "rowName")->property("text").toString(), QString::fromUtf8("<i>jana</i> &amp; spol."));
    EXPECT_EQ(in(shown[0], "rowAvatarInitial")->property("text").toString(), "<");
    EXPECT_EQ(in(shown[2], "rowAvatarInitial")->property("text").toString(), "") << "an empty label has no initial";
    // Markup drawn as text is wider than the word it would make bold.
    EXPECT_GT(in(shown[0], "rowName")->property("contentWidth").toReal(), 150);

    // Every text item of the tab: plain text (Text.PlainText is 0).
    std::vector<QQuickItem*> texts;
    // A std::function, because the lambda has to call itself. The text items' C++ class is not
    // public in Qt, so they are recognised by class name; the prefix also matches a Text that was
    // given extra properties in QML, whose class name is longer.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (QByteArray(item->metaObject()->className()).startsWith("QQuickText") &&
            item->metaObject()->indexOfProperty("textFormat") >= 0)
            texts.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(tab());
    // Guards the loop below, which would pass without checking anything if the walk found no
    // texts.
    EXPECT_GT(texts.size(), 20u);
    for (QQuickItem* text : texts)
        EXPECT_EQ(text->property("textFormat").toInt(), 0)
            << text->objectName().toStdString() << ": " << text->property("text").toString().toStdString();
    harness->grab("leaderboard_plain_text");

    // The error message is shown as it stands, never as markup.
    harness = std::make_unique<QmlViewHarness>();
    service.failNext("rpc/leaderboard_neighbors", 500, json{{"code", "XX000"}, {"message", "<b>dole</b>"}});
    // The view is gone already; now the controller and the account are dropped and the queue is
    // emptied, so that signIn() starts with an account that holds no board. With the old board
    // still held, the failure would leave the ranked content on screen and no error card would
    // appear.
    controller.reset();
    realAccount.reset();
    queue.drain();
    signIn("jana@example.cz");
    ASSERT_TRUE(testsupport::settleQueueUntil(queue, [&] { return realAccount->phase().isSignedIn(); }));
    // The controller was reset above, so load() makes a new one over the new account.
    ASSERT_TRUE(load());
    settleLoads();
    ASSERT_EQ(shownContent(), "leaderboardError");
    EXPECT_EQ(findIn(harness->find("leaderboardError"), "tavrinEmptyStateDetail")->property("textFormat").toInt(), 0);
}

}  // namespace
}  // namespace velmar::insights
