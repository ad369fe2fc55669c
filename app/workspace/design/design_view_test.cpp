/*
 * Loads the design module's views into a window, drives them with synthetic pointer and key
 * events, and checks geometry, properties, cursor calls and grabbed pixels. The fixture gives its
 * tests a window harness, an animation driver stepped by hand and a cursor stack that counts
 * calls. A test usually loads a view, sends input, settles and then reads the result, because
 * bindings and animations have to catch up before values can be compared. Reduce motion and the
 * cursor stack are set outside the fixture's own members, so its destructor resets both.
 */
#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/avatar_photo.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/design_qml_types.h"
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

// Records the calls and changes no real cursor, so a test can check that each push is matched by a
// pop.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    int pushes = 0, pops = 0;
};

// A row of design pieces on a canvas, built by the test's own QML around the module's views.
class DesignViewTest : public ::testing::Test {
protected:
    DesignViewTest() { setDesignCursorStack(&cursors); }
    // The body runs before any member is destroyed, so the design code is told to let go of
    // `cursors` while it still exists. Reduce motion lives in a process-wide object and would
    // otherwise carry over into the next test.
    ~DesignViewTest() override {
        DesignSettings::shared().setReduceMotion(false);
        setDesignCursorStack(nullptr);
    }

    QQuickItem* load(const char* file, const QVariantMap& properties, QSize size) {
        return harness.load(design::designComponentUrl(file), properties, size);
    }
    // Settles on both sides of the step: first so that a change just made can start its
    // animations, then so that the stepped values reach the items. Moving animation time by a
    // given amount keeps the results independent of how fast the machine runs.
    void settle(int milliseconds = 400) {
        harness.settle();
        animations.step(milliseconds);
        harness.settle();
    }
    // The pointer leaves the window.
    void leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(harness.window(), &leave);
        settle();
    }
    void moveTo(QPoint point) {
        QTest::mouseMove(harness.window(), point);
        settle();
    }

    // Members are built in this order and destroyed in reverse, so the application object exists
    // before the harness makes its window and is still there when the harness goes.
    CountingCursors cursors;
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    // Outlives the views bound to it.
    AccountAvatarModel avatar;
    QmlViewHarness harness;
};

// Uses an engine of its own instead of the harness, since a non-visual object is enough to read
// the palette.
TEST_F(DesignViewTest, PaletteInQmlHasTheSameColoursAsInCpp) {
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    // Nothing here goes through designComponentUrl, so the native types have to be registered
    // explicitly before the import is resolved.
    design::registerDesignQmlTypes();
    QQmlComponent component(&engine);
    // Joins the colours into one string, which spares a property for each. Their order has to
    // match `expected` below, because the two are compared by index.
    component.setData("import QtQuick\nimport Velmar.Design as Design\nQtObject {\n"
                      "property string colors: [Design.Palette.canvas, Design.Palette.ink, Design.Palette.forest,"
                      " Design.Palette.muted, Design.Palette.surface, Design.Palette.mist, Design.Palette.border,"
                      " Design.Palette.accent, Design.Palette.mint, Design.Palette.mintHover]"
                      ".map(c => c.toString()).join(' ')\n}",
                      QUrl("qrc:/palette_test.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const QStringList colors = object->property("colors").toString().split(' ');
    const QColor expected[] = {Palette::canvas(), Palette::ink(), Palette::forest(), Palette::muted(), Palette::surface(),
                               Palette::mist(), Palette::border(), Palette::accent(), Palette::mint(), Palette::mintHover()};
    // Stops the test if the string split into another number of parts, since the loop would
    // otherwise index past the end of the list.
    ASSERT_EQ(colors.size(), 10);
    // Compared in 8 bits a channel, because the text form has only two hex digits for each while
    // the C++ colours are built from floating-point values.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(QColor(colors[i]).rgba(), expected[i].rgba()) << i;
}

TEST_F(DesignViewTest, ButtonsDrawTheirVariantAndAnswerThePointer) {
    struct Case {
        const char* name;
        bool primary;
        bool hover;
        bool enabled;
        QColor fill;
        double opacity;
        int pushes;
    };
    // The last number is how often the hand cursor is pushed: once for a hovered button that is
    // enabled, and not at all for one that is disabled or not hovered.
    const Case cases[] = {
        {"primary", true, false, true, Palette::mint(), 1, 0},
        {"primary-hovered", true, true, true, Palette::mintHover(), 1, 1},
        {"secondary", false, false, true, Palette::surface(), 1, 0},
        {"secondary-hovered", false, true, true, Palette::mist(), 1, 1},
        // Disabled: the hover fill still shows, under the opacity, and the arrow stays.
        {"secondary-disabled", false, true, false, Palette::mist(), 0.45, 0},
    };
    for (const Case& c : cases) {
        cursors = {};
        QQuickItem* button = load("TavrinButton.qml", {{"text", "Uložit"}, {"primary", c.primary}, {"enabled", c.enabled}},
                                  {120, 40});
        ASSERT_TRUE(button) << c.name;
        leave();
        // Drops whatever the load and the first leave counted, so the numbers checked below belong
        // to this row's hover alone.
        cursors = {};
        // A fresh point each time: the test library drops a move to where the pointer already was.
        if (c.hover) moveTo(QPoint(40 + int(&c - cases), 20));
        QQuickItem* fill = harness.find("tavrinButtonFill");
        EXPECT_EQ(fill->property("color").value<QColor>().rgba(), c.fill.rgba()) << c.name;
        EXPECT_DOUBLE_EQ(button->opacity(), c.opacity) << c.name;
        EXPECT_EQ(cursors.pushes, c.pushes) << c.name;
        EXPECT_EQ(harness.text("tavrinButtonLabel"), "Uložit");
        const QImage image = harness.grab(std::string("design-button-") + c.name);
        // A disabled button is drawn at opacity 0.45 and its pixels mix with what lies behind, so
        // only the enabled rows can be compared with the plain fill.
        if (c.enabled) {
            EXPECT_EQ(image.pixelColor(10, 20).rgb(), c.fill.rgb()) << c.name;
        }
        leave();
        // Leaving has to give back exactly what the hover pushed; for a row that pushed nothing,
        // that means no pop either.
        EXPECT_EQ(cursors.pops, cursors.pushes) << c.name;
    }
}

// Reduce motion takes away the shrinking but not the dimming: a pressed button has opacity 0.75 in
// both rows.
TEST_F(DesignViewTest, PressedButtonShrinksUnlessReduceMotion) {
    struct Case {
        bool reduceMotion;
        double scale;
    };
    for (const Case c : {Case{false, 0.98}, Case{true, 1.0}}) {
        DesignSettings::shared().setReduceMotion(c.reduceMotion);
        QQuickItem* button = load("TavrinButton.qml", {{"text", "Zkopírovat"}}, {120, 40});
        ASSERT_TRUE(button);
        // The string form is needed because the pointer is a plain QQuickItem, which has no
        // clicked signal to name in C++.
        QSignalSpy clicked(button, SIGNAL(clicked()));
        QTest::mousePress(harness.window(), Qt::LeftButton, {}, QPoint(60, 20));
        settle();
        EXPECT_DOUBLE_EQ(button->opacity(), 0.75) << c.reduceMotion;
        if (c.reduceMotion) {
            EXPECT_DOUBLE_EQ(button->scale(), 1.0);
        } else {
            // Reads the scale from the button's `look` map instead of from the item, so this row
            // checks the value chosen for the pressed look.
            EXPECT_DOUBLE_EQ(button->property("look").toMap().value("scale").toDouble(), c.scale);
        }
        // Released at the point where it was pressed, so the pair counts as one click.
        QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, QPoint(60, 20));
        harness.settle();
        EXPECT_EQ(clicked.count(), 1);
    }
}

// The button is hidden while the pointer rests on it, and no move or leave event is sent. The pop
// has to come from the hiding itself, or the hand would stay on the stack with nothing left to
// remove it.
TEST_F(DesignViewTest, HiddenHandCursorPopsWhatItPushed) {
    QQuickItem* button = load("TavrinHoverButton.qml", {}, {120, 40});
    ASSERT_TRUE(button);
    moveTo(QPoint(60, 20));
    // The tolerance leaves room for an alpha rounded to 8 bits: 0.65 becomes 166 / 255, about
    // 0.651.
    EXPECT_NEAR(harness.find("tavrinHoverFill")->property("color").value<QColor>().alphaF(), 0.65, 0.002);
    EXPECT_EQ(cursors.pushes, 1);
    harness.grab("design-hover-button-hovered");
    button->setVisible(false);
    harness.settle();
    EXPECT_EQ(cursors.pops, 1);
}

TEST_F(DesignViewTest, EmptyStateInACardCentresAndWrapsItsDetail) {
    ASSERT_TRUE(load("TavrinCard.qml", {}, {560, 300}));
    // Uses the engine of the loaded card, so that the new item can live in the same scene and
    // context as the card's content.
    QQmlComponent component(qmlEngine(harness.root()));
    component.setData("import QtQuick\nimport Velmar.Design\nTavrinEmptyState {"
                      " symbol: 'magnifyingglass'; title: 'Nic nenalezeno';"
                      " detail: 'Zkuste jiné slovo nebo zkraťte hledaný výraz. Hledá se v textu diktátů i v názvech aplikací.' }",
                      QUrl("qrc:/empty_state_test.qml"));
    QQuickItem* content = harness.find("tavrinCardContent");
    auto* state = qobject_cast<QQuickItem*>(component.create(qmlContext(content)));
    ASSERT_TRUE(state) << component.errorString().toStdString();
    // An object made by a component has no visual parent yet; without one it would be neither
    // placed nor drawn in the card.
    state->setParentItem(content);
    state->setWidth(content->width());
    harness.settle();
    const QRectF detail = harness.geometry("tavrinEmptyStateDetail");
    const QRectF tile = harness.geometry("tavrinEmptyStateTile");
    EXPECT_LE(detail.width(), 360);
    EXPECT_GT(detail.height(), 20) << "wraps onto more lines";
    // The card is 560 wide, so its middle is at 280, and both the text and the tile have to be
    // centred there.
    EXPECT_NEAR(detail.center().x(), 280, 1);
    EXPECT_NEAR(tile.center().x(), 280, 1);
    EXPECT_EQ(tile.size(), QSizeF(60, 60));
    EXPECT_EQ(tile.top(), 22 + 30) << "card padding and the state's own";
    harness.grab("design-empty-state-in-card");
    // The caller owns what create() returns, and setParentItem sets only the visual parent, so the
    // item is deleted by hand.
    delete state;
}

// Tab to a control below the fold of a scrolled page brings it into view, and Shift+Tab back up
// brings the first one back; a control already in view leaves the page where it is.
TEST_F(DesignViewTest, TheFocusFollowerScrollsTheControlWithTheKeyboardIntoView) {
    // The card serves as a host here: loading it provides the window, the engine and the root item
    // that the page is put into.
    ASSERT_TRUE(load("TavrinCard.qml", {}, {400, 300}));
    // An item can have active focus only while its window has the focus, and the Tab keys below
    // depend on that.
    harness.window()->requestActivate();
    QQmlComponent component(qmlEngine(harness.root()));
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velmar.Design\n"
                      "Item { width: 300; height: 200\n"
                      "  FocusFollower { flickable: scroll.contentItem }\n"
                      "  ScrollView { id: scroll; objectName: 'scroll'; anchors.fill: parent; clip: true\n"
                      "    Column { spacing: 20\n"
                      "      Repeater { model: 10\n"
                      "        TavrinButton { objectName: 'button' + index; text: 'Tlačítko ' + (index + 1) } } } } }",
                      QUrl("qrc:/focus_follower_test.qml"));
    auto* page = qobject_cast<QQuickItem*>(component.create(qmlContext(harness.root())));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    page->setParentItem(harness.root());
    harness.settle();
    QQuickItem* scroll = harness.find("scroll");
    ASSERT_TRUE(scroll);
    // A button counts as in view only if its whole rectangle lies inside the scroll view; one that
    // is cut off at an edge does not.
    auto inView = [&](const char* name) {
        const QRectF sight = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
        return sight.contains(harness.geometry(name));
    };
    // The nine gaps of 20 alone take 180 of the view's 200, so ten buttons cannot fit.
    ASSERT_FALSE(inView("button9")) << "the test needs a page taller than its view";
    // The Tab reason makes this count as focus that came from the keyboard, as it does for the
    // buttons reached below.
    harness.find("button0")->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    for (int i = 1; i < 10; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        harness.settle();
        const std::string name = "button" + std::to_string(i);
        // Stops at the first wrong focus, since from there on each later name would be compared
        // with the wrong button.
        ASSERT_TRUE(harness.find(QString::fromStdString(name))->hasActiveFocus()) << name;
        EXPECT_TRUE(inView(name.c_str())) << name << " has the keyboard out of sight";
    }
    harness.grab("design-focus-follower-at-the-foot");
    // Keeps the scroll position while button9 has the focus. The step back to button8, which is
    // still in view, has to leave it unchanged.
    const QVariant atFoot = scroll->property("contentItem").value<QObject*>()->property("contentY");
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    harness.settle();
    EXPECT_EQ(scroll->property("contentItem").value<QObject*>()->property("contentY"), atFoot)
        << "a control in view moved the page";
    // One Shift+Tab has already moved from button9 to button8, so eight more reach button0.
    for (int i = 0; i < 8; ++i) QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    harness.settle();
    ASSERT_TRUE(harness.find("button0")->hasActiveFocus());
    EXPECT_TRUE(inView("button0"));
    delete page;
}

TEST_F(DesignViewTest, AvatarShowsInitialsForTheSignedInAndThePersonOtherwise) {
    struct Case {
        const char* name;
        AvatarAccount account;
        bool initialsShown;
        QString initials;
        double ring;
        QString label;
    };
    const Case cases[] = {
        {"signed-in", {true, "Jan Novák", std::nullopt, "jan@example.cz"}, true, "JN", 1.5, "Účet jan@example.cz"},
        {"signed-in-email", {true, "   ", std::nullopt, "petr@example.cz"}, true, "P", 1.5, "Účet petr@example.cz"},
        {"signed-out", {false, "Jan Novák", std::nullopt, "jan@example.cz"}, false, "", 1, "Nepřihlášeno"},
    };
    for (const Case& c : cases) {
        avatar.setAccount(c.account);
        // The cast puts a plain QObject pointer into the variant instead of a pointer to the
        // derived class.
        ASSERT_TRUE(load("AccountAvatar.qml", {{"account", QVariant::fromValue(static_cast<QObject*>(&avatar))}, {"size", 60}}, {60, 60})) << c.name;
        EXPECT_EQ(harness.shown("accountAvatarInitials"), c.initialsShown) << c.name;
        EXPECT_EQ(harness.shown("accountAvatarPerson"), !c.initialsShown) << c.name;
        // Checked for the signed-out row too, where the hidden text has to be empty and not merely
        // out of sight.
        EXPECT_EQ(harness.text("accountAvatarInitials"), c.initials) << c.name;
        EXPECT_EQ(harness.find("accountAvatarRing")->property("border").value<QObject*>()->property("width").toDouble(),
                  c.ring) << c.name;
        EXPECT_EQ(QmlViewHarness::accessibleName(harness.root()), c.label) << c.name;
        const QImage image = harness.grab(std::string("design-avatar-") + c.name);
        EXPECT_EQ(image.pixelColor(30, 4).rgb(), Palette::mist().rgb()) << c.name;
        // The circle has its centre at 30, 30 and a radius of 30. This corner pixel is about 41
        // away from the centre, so the backdrop has to show through.
        EXPECT_EQ(image.pixelColor(1, 1).rgb(), QmlViewHarness::backdrop.rgb()) << "clipped to the circle";
    }
}

TEST_F(DesignViewTest, AvatarPhotoCoversTheInitialsOnceLoaded) {
    // No address, so nothing goes to the network; the picture is handed over as a load would.
    avatar.setAccount({true, "Jan Novák", std::nullopt, "jan@example.cz"});
    ASSERT_TRUE(load("AccountAvatar.qml", {{"account", QVariant::fromValue(static_cast<QObject*>(&avatar))}, {"size", 60}}, {60, 60}));
    auto* photo = harness.find("accountAvatarPhoto");
    EXPECT_FALSE(photo->property("loaded").toBool()) << "initials show while it loads";
    EXPECT_EQ(harness.grab("design-avatar-photo-loading").pixelColor(30, 8).rgb(), Palette::mist().rgb());
    // Twice as wide as it is high, so filling the 60 by 60 avatar scales it by 3 to 120 by 60 and
    // crops 30 from each side.
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 40));
    static_cast<AvatarPhoto*>(photo)->setImage(picture);
    harness.settle();
    const QImage image = harness.grab("design-avatar-photo");
    EXPECT_EQ(image.pixelColor(30, 30).rgb(), QColor(200, 40, 40).rgb());
    EXPECT_EQ(image.pixelColor(8, 30).rgb(), QColor(200, 40, 40).rgb()) << "scaled to fill, cropped at the sides";
    EXPECT_EQ(image.pixelColor(1, 1).rgb(), QmlViewHarness::backdrop.rgb());
}

// Needs no window or view, because both rules are plain functions; that is why it does not use the
// fixture.
TEST(AvatarPhotoRulesTest, OnlyHttpsAddressesWithinTheSizeCap) {
    struct Case {
        std::optional<QString> address;
        bool allowed;
    };
    // Covers other schemes, an https address without a host, a bare path, an empty text and no
    // address at all. An empty result from safeAvatarPhoto means that the address was refused.
    const Case cases[] = {
        {"https://cdn.example.cz/a.png", true},
        {"http://cdn.example.cz/a.png", false},
        {"file:///etc/passwd", false},
        {"qrc:/velmar/velmar-logo.png", false},
        {"data:image/png;base64,AAAA", false},
        {"https:///a.png", false},
        {"/home/user/a.png", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!safeAvatarPhoto(c.address).isEmpty(), c.allowed) << c.address.value_or("<none>").toStdString();
    }
    // A second argument of -1 means that no size was announced, so only the bytes received count.
    // Exactly maxBytes is still accepted, and one byte more is refused.
    EXPECT_TRUE(avatarDownloadWithinCap(0, -1));
    EXPECT_TRUE(avatarDownloadWithinCap(AvatarPhoto::maxBytes, AvatarPhoto::maxBytes));
    EXPECT_FALSE(avatarDownloadWithinCap(AvatarPhoto::maxBytes + 1, -1));
    EXPECT_FALSE(avatarDownloadWithinCap(10, AvatarPhoto::maxBytes + 1)) << "refused by what the server announces";
}

TEST_F(DesignViewTest, StatusPillsShowTheirKindAndOnlyProcessingAnimates) {
    struct Case {
        const char* kind;
        QColor circle;
        bool animates;
    };
    const Case cases[] = {
        {"record", Palette::surface(), false},
        {"processing", Palette::surface(), true},
        {"done", Palette::accent(), false},
        {"cancel", Palette::surface(), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load("StatusPill.qml", {{"kind", c.kind}, {"label", "Poslouchám"}}, {160, 30})) << c.kind;
        const QImage image = harness.grab(std::string("design-status-pill-") + c.kind);
        EXPECT_EQ(image.pixelColor(6, 15).rgb(), c.circle.rgb()) << c.kind;
        EXPECT_EQ(harness.text("statusPillLabel"), "Poslouchám");
        EXPECT_EQ(harness.geometry("statusPillLabel").left(), 40) << "badge 30, spacing 10";
        // The expected symbol is taken from DesignRules instead of being written out, so the view
        // and the rules cannot drift apart unnoticed.
        EXPECT_EQ(harness.find("statusPillSymbol")->property("name").toString(),
                  DesignRules().statusPillLook(c.kind).value("symbol").toString());
        settle(200);
        // After 200 ms the processing symbol is somewhere in its fade, so the check asks only for
        // less than full opacity, not for an exact value.
        const bool dimmed = harness.find("statusPillSymbol")->opacity() < 1;
        EXPECT_EQ(dimmed, c.animates) << c.kind;
    }
    // A pill that stops processing stops its animation in place.
    harness.root()->setProperty("kind", "processing");
    settle(200);
    harness.root()->setProperty("kind", "done");
    settle(50);
    EXPECT_EQ(harness.find("statusPillSymbol")->opacity(), 1);
}

TEST_F(DesignViewTest, HeroCardStacksOverlineHeadlineDetailAndActions) {
    struct Case {
        const char* name;
        QVariant detail;
        QStringList headline;
    };
    const Case cases[] = {
        {"full", "Stiskněte klávesu a začněte mluvit. Text se vloží tam, kde máte kurzor.",
         {"Vaše první", "diktování"}},
        {"no-detail", QVariant(), {"Vaše první", "diktování"}},
        {"no-headline", "Jen detail.", {}},
    };
    for (const Case& c : cases) {
        QVariantMap properties{{"overline", "Začínáme"}, {"headline", c.headline}};
        // An absent detail is left out of the map instead of being passed as an invalid value, so
        // the view keeps its own default.
        if (c.detail.isValid()) properties.insert("detail", c.detail);
        ASSERT_TRUE(load("BrandHeroCard.qml", properties, {640, 260})) << c.name;
        // The view draws the overline in capitals, accented letters included.
        EXPECT_EQ(harness.text("brandHeroCardOverline"), "ZAČÍNÁME");
        EXPECT_EQ(harness.shown("brandHeroCardDetail"), c.detail.isValid()) << c.name;
        EXPECT_EQ(harness.shown("brandHeroCardHeadline"), !c.headline.isEmpty()) << c.name;
        EXPECT_EQ(harness.geometry("brandHeroCardOverline").left(), 30) << c.name;
        // No gap is left for what is absent: 18 between the pieces shown.
        QStringList shown{"brandHeroCardOverline"};
        if (!c.headline.isEmpty()) shown << "brandHeroCardHeadline";
        if (c.detail.isValid()) shown << "brandHeroCardDetail";
        for (qsizetype i = 1; i < shown.size(); ++i) {
            EXPECT_NEAR(harness.geometry(shown[i]).top(), harness.geometry(shown[i - 1]).bottom() + 18, 0.5)
                << c.name << " " << shown[i].toStdString();
        }
        if (!c.headline.isEmpty()) {
            // Two lines of 30 at a line height of 1.1, plus 2, make 68; the tolerance accepts 56
            // to 80, as font metrics differ.
            EXPECT_NEAR(harness.geometry("brandHeroCardHeadline").height(), 2 * 30 * 1.1 + 2, 12);
        }
        EXPECT_LE(harness.geometry("brandHeroCardDetail").width(), 420);
        const QImage image = harness.grab(std::string("design-hero-card-") + c.name);
        EXPECT_EQ(image.pixelColor(1, 1).rgb(), QmlViewHarness::backdrop.rgb()) << "rounded corner cut";
        EXPECT_EQ(image.pixelColor(60, 8).rgb(), Palette::surface().rgb()) << "white away from the glow";
        const QColor glow = image.pixelColor(560, 230);
        // The plain surface is 255 in each channel, so less red shows that there is a tint, and
        // more green than red shows its hue.
        EXPECT_LT(glow.red(), 250) << "the green glow at the bottom right";
        EXPECT_GT(glow.green(), glow.red());
    }
}

TEST_F(DesignViewTest, FeatureCardRisesUnderThePointerUnlessReduceMotion) {
    struct Case {
        const char* name;
        bool reduceMotion;
        bool showLogo;
        double scale, active;
    };
    // The second row also turns the logo off, so the two rows cover both spacings of the text
    // column as well.
    const Case cases[] = {
        {"hovered", false, true, 1.006, 1},
        {"hovered-reduce-motion", true, false, 1, 0},
    };
    for (const Case& c : cases) {
        DesignSettings::shared().setReduceMotion(c.reduceMotion);
        QQuickItem* card = load("BrandFeatureCard.qml",
                                {{"overline", "Nové"}, {"title", "Diktujte kamkoli"}, {"minHeight", 220},
                                 {"detail", "Velmar přepíše, co řeknete, a vloží text do aplikace, ve které právě píšete."},
                                 {"showLogo", c.showLogo}},
                                {720, 220});
        ASSERT_TRUE(card) << c.name;
        EXPECT_EQ(harness.shown("brandFeatureCardLogoRow"), c.showLogo);
        EXPECT_EQ(harness.find("brandFeatureCardText")->property("spacing").toDouble(), c.showLogo ? 10 : 15);
        EXPECT_EQ(harness.text("brandFeatureCardOverline"), "NOVÉ");
        harness.grab(std::string("design-feature-card-idle-") + c.name);
        leave();
        // The two rows point at x 300 and 301, so neither move repeats the point of the other.
        moveTo(QPoint(300 + int(&c - cases), 100));
        // Adds 800 ms to the 400 that moveTo has already stepped, because the values below are
        // compared closely and the transitions must have ended.
        settle(800);
        EXPECT_NEAR(harness.find("brandFeatureCardBackdrop")->property("active").toDouble(), c.active, 1e-6) << c.name;
        // The shadow deepens from 18 to 24 in both rows; reduce motion holds back only the scale
        // and the backdrop's activity.
        EXPECT_NEAR(harness.find("brandFeatureCardShadow")->property("radius").toDouble(), 24, 1e-9) << c.name;
        EXPECT_NEAR(harness.find("brandFeatureCardShadow")->property("offsetY").toDouble(), 10, 1e-9) << c.name;
        EXPECT_NEAR(harness.find("brandFeatureCardShadow")->scale(), c.scale, 1e-6) << c.name;
        // The rise is a scale, which changes how large the card looks but not its layout height.
        EXPECT_EQ(card->height(), 220);
        harness.grab(std::string("design-feature-card-") + c.name);
        leave();
        settle(800);
        EXPECT_NEAR(harness.find("brandFeatureCardBackdrop")->property("active").toDouble(), 0, 1e-6) << c.name;
        EXPECT_NEAR(harness.find("brandFeatureCardShadow")->property("radius").toDouble(), 18, 1e-9) << c.name;
    }
}

}  // namespace
}  // namespace velmar
