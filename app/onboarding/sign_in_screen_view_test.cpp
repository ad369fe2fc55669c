// The sign-in screen over the real account controller against a loopback account service: the
// middle element of each phase, the cross-fade and its reduce-motion form, the headline's and
// the form's widths, and the decoration's circles as they follow the edges and the corners.
#include <algorithm>
#include <cmath>
#include <string>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/palette.h"
#include "app/workspace/testing/shell_fixture.h"

namespace velmar::onboarding {
namespace {

using accounttest::AccountControllerHarness;
using Kind = AccountPhase::Kind;

constexpr QSize kWindow{760, 720};

class SignInScreenViewTest : public AccountControllerHarness {
protected:
    QQuickItem* load(QSize size = kWindow, bool reduceMotion = true, QObject* shell = nullptr, QString notice = {}) {
        if (!account) make();
        QVariantMap properties{{"account", QVariant::fromValue<QObject*>(account.get())}, {"reduceMotion", reduceMotion},
                               {"notice", notice}};
        if (shell) properties.insert("shell", QVariant::fromValue(shell));
        QQuickItem* root = harness.load(onboardingComponentUrl("SignInScreen.qml"), properties, size);
        if (root) {
            harness.window()->requestActivate();
            harness.settle();
            settingstest::layOut(harness);
        }
        return root;
    }
    void run() {
        settle();
        harness.settle();
        settingstest::layOut(harness);
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromUtf8(name)); }
    // The form as its loader holds it; null while it is removed.
    QObject* form() { return item("signInFormLoader")->property("item").value<QObject*>(); }
    bool shown(const char* name) { return harness.shown(QString::fromUtf8(name)); }
    double opacityOf(const char* name) { return item(name)->opacity(); }
    void type(const char* name, const QString& text) {
        item(name)->setProperty("text", text);
        harness.settle();
    }
    void sendCodeTo(const char* email) {
        type("emailField", QString::fromUtf8(email));
        settingstest::clickItem(harness, item("sendCodeButton"));
        run();
    }

    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    velmar::testing::QmlViewHarness harness;
};

// Within two steps of eight bits of the colour given in components from 0 to 1.
::testing::AssertionResult near(QRgb pixel, double r, double g, double b) {
    const QColor c(pixel);
    const auto close = [](int v, double want) { return std::abs(v - std::lround(want * 255)) <= 2; };
    if (close(c.red(), r) && close(c.green(), g) && close(c.blue(), b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << c.name().toStdString() << " is not rgb(" << r << ", " << g
                                         << ", " << b << ")";
}
constexpr double kBackground[] = {0.969, 0.98, 0.965};
constexpr double kFirstCircle[] = {0.89, 0.945, 0.875};
constexpr double kSecondCircle[] = {0.93, 0.96, 0.918};
::testing::AssertionResult near(QRgb pixel, const double (&c)[3]) { return near(pixel, c[0], c[1], c[2]); }

TEST_F(SignInScreenViewTest, WithoutAConfiguredServiceTheFormSaysSignInIsUnavailable) {
    // Not configured: the form says sign-in is unavailable.
    make(std::nullopt);
    ASSERT_TRUE(load());
    EXPECT_EQ(account->phase().kind, Kind::unconfigured);
    EXPECT_TRUE(shown("signInForm"));
    EXPECT_TRUE(shown("unavailableFace"));
    EXPECT_FALSE(shown("signInConfirmation"));
    EXPECT_EQ(harness.find("unavailableText")->property("text").toString(),
              QString::fromUtf8("Tato verze aplikace nemá službu účtů, přihlásit se v ní nedá. Diktovat můžete s "
                                "vlastním vývojovým klíčem služby pro přepis."));
    EXPECT_FALSE(shown("developerKeyButton")) << "nothing opens the settings without a window's shell";
}

TEST_F(SignInScreenViewTest, WithoutAnAccountServiceTheButtonOpensTheDeveloperKeysSettings) {
    make(std::nullopt);
    workspacetest::ShellFixture window(CredentialMode::account);
    window.ready();
    window.shell.appeared();
    ASSERT_EQ(window.shell.content(), "signIn");
    ASSERT_TRUE(load(kWindow, true, &window.shell));
    ASSERT_TRUE(shown("developerKeyButton"));
    EXPECT_EQ(harness.find("developerKeyButton")->property("text").toString(),
              QString::fromUtf8("Zadat vývojový klíč"));
    // Under the text, inside the form's column.
    EXPECT_GT(harness.geometry("developerKeyButton").top(), harness.geometry("unavailableText").bottom());
    EXPECT_LE(harness.geometry("developerKeyButton").right(), harness.geometry("signInForm").right());
    harness.grab("sign_in_screen_unconfigured");

    settingstest::clickItem(harness, item("developerKeyButton"));
    EXPECT_EQ(window.navigation.settingsPane(), SettingsPane::developer);
    EXPECT_EQ(window.settings.credentialMode(), CredentialMode::developerKey);
    EXPECT_TRUE(window.settings.developerMode());
}

// The headline wraps at the widths of common screens, never between the count and its unit: the
// dark first run that reaches the second line is "150 let.", not "let." alone.
// The sign-in is the first screen after a start that could not read the settings: the notice
// stands above the logo, and takes no room without one.
TEST_F(SignInScreenViewTest, ASettingsResetNoticeStandsAboveTheLogo) {
    const QString notice = QStringLiteral("Nastavení se nepodařilo načíst, proto platí výchozí nastavení. Původní "
                                          "soubor byl odložen jako defaults.json.unreadable.");
    ASSERT_TRUE(load(kWindow, true, nullptr, notice));
    ASSERT_TRUE(shown("settingsResetNotice"));
    EXPECT_EQ(harness.text("settingsResetNoticeText"), notice);
    EXPECT_LT(harness.geometry("settingsResetNotice").bottom(), harness.geometry("signInLogo").top());
    EXPECT_LE(harness.geometry("settingsResetNotice").width(), 480);
    harness.grab("sign_in_screen_settings_reset");
    ASSERT_TRUE(load());
    EXPECT_FALSE(shown("settingsResetNotice"));
}

TEST_F(SignInScreenViewTest, TheHeadlineKeepsTheYearsWithTheirCount) {
    for (const QSize window : {QSize(1024, 768), QSize(1280, 800), QSize(1366, 768)}) {
        ASSERT_TRUE(load(window));
        QQuickItem* headline = item("signInHeadline");
        ASSERT_TRUE(headline);
        const QImage shot = harness.grab("sign_in_screen_" + std::to_string(window.width()));
        const qreal ratio = shot.devicePixelRatio();
        const QRect area = headline->mapRectToScene(QRectF(0, 0, headline->width(), headline->height())).toAlignedRect();
        ASSERT_GE(area.height(), 60) << window.width() << ": the headline wraps to two lines";
        // The second line, in device pixels; its dark pixels are the inked first run's.
        int left = -1, right = -1;
        for (int y = int((area.top() + area.height() / 2) * ratio); y < int(area.bottom() * ratio); ++y)
            for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 90 || c.green() > 90 || c.blue() > 90) continue;
                if (left < 0 || x < left) left = x;
                right = std::max(right, x);
            }
        const QFontMetricsF metrics(headline->property("font").value<QFont>());
        ASSERT_GE(left, 0) << window.width();
        EXPECT_GT((right - left) / ratio, metrics.horizontalAdvance(QStringLiteral("let.")) * 1.5)
            << window.width() << ": the second line starts with \"let.\" alone";
    }
}

TEST_F(SignInScreenViewTest, TheFormFollowsTheCodeAndTheConfirmationTakesItsPlace) {
    ASSERT_TRUE(load());
    EXPECT_EQ(account->phase().kind, Kind::signedOut);
    EXPECT_TRUE(shown("emailStep"));
    EXPECT_TRUE(shown("providerButton_google"));
    // The form leaves out its own heading; its field starts empty and unfocused.
    EXPECT_FALSE(shown("signInHeading"));
    EXPECT_EQ(item("emailField")->property("text").toString(), QString());
    EXPECT_FALSE(item("emailField")->hasActiveFocus());
    EXPECT_FALSE(shown("signInConfirmation"));
    EXPECT_TRUE(shown("signInLogo"));
    EXPECT_EQ(harness.accessibleName(item("signInHeadline")),
              QString::fromUtf8("Klávesnice nás brzdí už 150\u00a0let. Teď stačí mluvit."));
    harness.grab("sign_in_screen_email_step");

    sendCodeTo("ada@example.com");
    ASSERT_EQ(account->phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    EXPECT_TRUE(shown("codeStep"));
    EXPECT_FALSE(shown("emailStep"));
    EXPECT_FALSE(shown("signInConfirmation"));
    harness.grab("sign_in_screen_code_step");

    // The mailed code signs in: the form goes, the confirmation shows.
    ASSERT_EQ(service.mailedCodes().size(), 1u);
    type("codeField", QString::fromStdString(service.mailedCodes()[0].code));
    settingstest::clickItem(harness, item("verifyButton"));
    ASSERT_TRUE(settleUntil([&] { return account->phase().kind == Kind::signedIn; }));
    run();
    EXPECT_TRUE(shown("signInConfirmation"));
    EXPECT_EQ(harness.text("signInConfirmationText"), QString::fromUtf8("Přihlášení je hotové"));
    EXPECT_EQ(form(), nullptr);
    EXPECT_TRUE(shown("signInLogo"));
    EXPECT_TRUE(shown("signInHeadline"));
    harness.grab("sign_in_screen_signed_in");
}

TEST_F(SignInScreenViewTest, SigningOutAfterTheConfirmationBringsBackAnEmptyForm) {
    ASSERT_TRUE(load());
    type("emailField", "ada@example.com");
    restoreSignedIn("ada@example.com");
    run();
    ASSERT_TRUE(shown("signInConfirmation"));
    ASSERT_EQ(form(), nullptr);

    account->signOut();
    ASSERT_TRUE(settleUntil([&] { return account->phase().kind == Kind::signedOut; }));
    run();
    EXPECT_FALSE(shown("signInConfirmation"));
    EXPECT_TRUE(shown("emailStep"));
    EXPECT_EQ(item("emailField")->property("text").toString(), QString());
}

TEST_F(SignInScreenViewTest, APhaseChangeEasesOutOverAFifthOfASecondUnlessMotionIsReduced) {
    for (const bool reduceMotion : {true, false}) {
        SCOPED_TRACE(reduceMotion ? "reduced" : "animated");
        account.reset();
        make();
        ASSERT_TRUE(load(kWindow, reduceMotion));
        restoreSignedIn(reduceMotion ? "ada@example.com" : "bea@example.com");
        harness.settle();
        if (reduceMotion) {
            // At once, with no time passing.
            EXPECT_DOUBLE_EQ(opacityOf("signInConfirmation"), 1.0);
            EXPECT_EQ(form(), nullptr);
            continue;
        }
        // Half way through, an ease-out has gone more than half its way; both show.
        animations.step(112);
        const double half = opacityOf("signInConfirmation");
        EXPECT_GT(half, 0.55);
        EXPECT_LT(half, 0.9);
        ASSERT_NE(form(), nullptr);
        EXPECT_NEAR(opacityOf("signInFormLoader"), 1.0 - half, 1e-9);
        harness.grab("sign_in_screen_cross_fade");
        animations.step(128);
        harness.settle();
        EXPECT_DOUBLE_EQ(opacityOf("signInConfirmation"), 1.0);
        EXPECT_EQ(form(), nullptr);
    }
}

TEST_F(SignInScreenViewTest, TheHeadlineWrapsWithinItsLimitAndTheFormKeepsItsWidth) {
    const struct {
        QSize window;
        double headlineWidth;
        bool wraps;
    } cases[] = {
        {{900, 720}, 440, true},
        {{460, 720}, 380, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width());
        ASSERT_TRUE(load(c.window));
        const QRectF headline = harness.geometry("signInHeadline");
        EXPECT_DOUBLE_EQ(headline.width(), c.headlineWidth);
        EXPECT_NEAR(headline.center().x(), c.window.width() / 2.0, 0.5);
        // Two lines or more of 30-pixel type.
        EXPECT_GT(headline.height(), 60);
        EXPECT_DOUBLE_EQ(harness.geometry("signInForm").width(), 380);
        EXPECT_NEAR(harness.geometry("signInForm").center().x(), c.window.width() / 2.0, 0.5);
        // Logo, headline and form top to bottom, 22 apart.
        EXPECT_NEAR(harness.geometry("signInLogo").bottom() + 22, headline.top(), 0.5);
        EXPECT_NEAR(headline.bottom() + 22, harness.geometry("signInMiddle").top(), 0.5);
        if (c.window.width() < 500) harness.grab("sign_in_screen_narrow");
    }
}

TEST_F(SignInScreenViewTest, TheCirclesFollowTheTrailingAndBottomEdgesAndTheCornersCutThem) {
    const QSize sizes[] = {{760, 720}, {980, 560}, {700, 300}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        ASSERT_TRUE(load());
        harness.resize(size);
        harness.settle();
        harness.grab(size.height() < 400 ? "sign_in_screen_short" : "sign_in_screen_resized");
        // The decoration alone, without the content drawn over it.
        item("signInContent")->setVisible(false);
        const QImage image = harness.window()->grabWindow();
        const int w = size.width(), h = size.height();
        const double r = std::min(420, h) / 2.0;
        // Each centre, and a point just inside and just outside the first circle's rim to its left.
        EXPECT_TRUE(near(image.pixel(w - 80, 60), kFirstCircle));
        EXPECT_TRUE(near(image.pixel(w - 80 - int(r) + 4, 60), kFirstCircle));
        EXPECT_TRUE(near(image.pixel(w - 80 - int(r) - 4, 60), kBackground));
        // The second circle is drawn over the first and sits 30 above the bottom edge.
        EXPECT_TRUE(near(image.pixel(60, h - 30), kSecondCircle));
        EXPECT_TRUE(near(image.pixel(60 + int(r) - 4, h - 30), kSecondCircle));
        EXPECT_TRUE(near(image.pixel(60 + int(r) + 4, h - 30), kBackground));
        // The rounded corners cut the circles that cover them.
        EXPECT_FALSE(near(image.pixel(1, h - 2), kSecondCircle));
        EXPECT_FALSE(near(image.pixel(w - 2, 1), kFirstCircle));
        EXPECT_TRUE(near(image.pixel(18, h - 18), kSecondCircle));
        EXPECT_TRUE(near(image.pixel(w - 18, 18), kFirstCircle));
    }
}


TEST_F(SignInScreenViewTest, TheHeadlineIsInkAndNoTextFallsBackToBlack) {
    ASSERT_TRUE(load());
    EXPECT_EQ(item("signInHeadline")->property("color").value<QColor>().rgb(), Palette::ink().rgb());
    EXPECT_TRUE(velmar::testing::noTextIsBlack(harness.root()));
    // The darkest pixels of the headline's first line are ink (the second line is the accent).
    const QImage image = harness.grab("sign_in_screen_headline");
    QRectF firstLine = harness.geometry("signInHeadline");
    firstLine.setHeight(30);
    const QColor darkest = velmar::testing::darkestPixel(image, firstLine);
    EXPECT_LT(velmar::testing::contrastRatio(darkest, Palette::ink()), 1.1) << darkest.name().toStdString();
}

TEST_F(SignInScreenViewTest, TheEmailPlaceholderFitsItsField) {
    ASSERT_TRUE(load());
    QQuickItem* field = item("emailField");
    ASSERT_TRUE(field);
    const QString placeholder = field->property("placeholderText").toString();
    ASSERT_FALSE(placeholder.isEmpty());
    // The field's own placeholder text, as the style lays it out inside the padding.
    QQuickItem* shown = nullptr;
    QList<QQuickItem*> pending = field->childItems();
    while (!pending.isEmpty() && !shown) {
        QQuickItem* next = pending.takeFirst();
        if (next->inherits("QQuickText") && next->property("text").toString() == placeholder) shown = next;
        pending.append(next->childItems());
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->property("truncated").toBool()) << placeholder.toStdString();
    EXPECT_LE(shown->property("contentWidth").toDouble(), shown->width());
    const double inner = field->width() - field->property("leftPadding").toDouble() - field->property("rightPadding").toDouble();
    EXPECT_LE(shown->property("contentWidth").toDouble(), inner);
    EXPECT_LE(shown->property("contentHeight").toDouble(),
              field->height() - field->property("topPadding").toDouble() - field->property("bottomPadding").toDouble() + 1);
    harness.grab("sign_in_screen_placeholder");
}

}  // namespace
}  // namespace velmar::onboarding
