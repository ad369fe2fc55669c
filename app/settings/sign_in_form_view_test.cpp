// The sign-in form over the real account controller against a loopback account service: each
// face of the phases, the enabled states while requests run, the code field's filter, and that
// every control calls the controller as it should.
#include <fstream>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::settings {
namespace {

using accounttest::AccountControllerHarness;
using velmar::testing::QmlViewHarness;
using Kind = AccountPhase::Kind;

// The page leaves 28 points on each side, so the form is 520 - 56 = 464 wide.
constexpr QSize kWindow{520, 440};

// Puts the form in an offscreen window over the controller harness, which supplies the account,
// the loopback service, the work queue and the record of opened browser addresses. A test prepares
// the account or the service first, calls load(), then acts through the controls and checks both
// the view and the controller. The members here are destroyed before the base class, so the view
// is gone while the account still exists.
class SignInFormViewTest : public AccountControllerHarness {
protected:
    SignInFormViewTest() {
        registerSettingsQmlTypes();
        // This setting is shared by the whole process, so the destructor sets it back to false for
        // the tests that follow.
        DesignSettings::shared().setReduceMotion(true);
        // The form as the account page holds it, on the window's canvas.
        std::ofstream(dir.filePath("SignInPage.qml").toStdString()) << R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Settings
Rectangle {
    id: page
    required property var account
    property bool showTitle: false
    color: Design.Palette.canvas
    SignInForm {
        objectName: "signInForm"
        x: 28
        y: 24
        width: page.width - 56
        account: page.account
        showTitle: page.showTitle
    }
}
)";
    }
    ~SignInFormViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load(bool showTitle = false) {
        // A test that needs another account, such as a signed-in or an unconfigured one, makes it
        // before load(); otherwise the default one is made here.
        if (!account) make();
        QQuickItem* root = harness.load(QUrl::fromLocalFile(dir.filePath("SignInPage.qml")),
                                        {{"account", QVariant::fromValue<QObject*>(account.get())},
                                         {"showTitle", showTitle}},
                                        kWindow);
        // Key events and active focus need an active window, so it is activated and settled before
        // any test acts. A failed load returns null, which the callers assert on.
        if (root) {
            harness.window()->requestActivate();
            harness.settle();
        }
        return root;
    }
    // The account's work and the view's redraw both run to rest.
    void run() {
        // The account comes first: its signals are what changes the view, so settling the view
        // earlier would leave the last change undrawn.
        settle();
        harness.settle();
    }
    // The helpers that read or change an item use this result directly, so the name must belong to
    // an item of the loaded form.
    QQuickItem* item(const char* name) { return harness.find(QString::fromUtf8(name)); }
    bool shown(const char* name) { return harness.shown(QString::fromUtf8(name)); }
    // isEnabled() is the effective state: an item inside a disabled parent counts as disabled,
    // even if its own flag is set.
    bool enabled(const char* name) { return item(name)->isEnabled(); }
    QString text(const char* name) { return harness.text(QString::fromUtf8(name)); }
    QString field(const char* name) { return item(name)->property("text").toString(); }
    void click(const char* name) {
        // Returns only after the work has come to rest, so the outcome of a request can be checked
        // at once. With a held reply use clickInFlight() instead.
        settingstest::clickItem(harness, item(name));
        run();
    }
    // While the service holds a reply the request stays in flight: the work runs until the held
    // request has arrived and the queue is quiet, not until the request is over.
    void runInFlight(const std::shared_ptr<testsupport::ReplyHold>& hold) {
        // Waiting for the arrival first proves that the request was really sent; a quiet queue
        // alone could also mean that nothing had started. A failed assertion leaves only this
        // helper, and the test goes on.
        ASSERT_TRUE(hold->waitUntilArrived());
        testsupport::settleQueue(queue, std::chrono::milliseconds(40));
        harness.settle();
    }
    void clickInFlight(const char* name, const std::shared_ptr<testsupport::ReplyHold>& hold) {
        settingstest::clickItem(harness, item(name));
        runInFlight(hold);
    }
    // Types into the field as a paste would: the whole text at once.
    void type(const char* name, const QString& text) {
        item(name)->setProperty("text", text);
        // Settling lets the form's filter write its result back before the field is read.
        harness.settle();
    }
    void pressReturnIn(const char* name) {
        // The key goes to the window, which hands it to the focused item, so the field must have
        // the focus first.
        item(name)->forceActiveFocus();
        QTest::keyClick(harness.window(), Qt::Key_Return);
        run();
    }
    bool spinning(const char* button) {
        // Relies on the form's naming: the spinner of "sendCodeButton" is "sendCodeButtonSpinner".
        // The provider's spinner has a name of its own and is checked with shown().
        return harness.find(QString::fromUtf8(button) + "Spinner")->isVisible();
    }
    QString providerTitle() { return text("providerTitle"); }

    // The form on the code step for the address.
    void toCodeStep(const std::string& email = "ada@example.com") {
        load();
        type("emailField", QString::fromStdString(email));
        click("sendCodeButton");
        // The phase holds the normalised address, so the argument must already be trimmed and in
        // lower case for this to match.
        ASSERT_EQ(account->phase(), (AccountPhase{Kind::codeSent, email}));
    }
    std::vector<std::string> verifiedTokens() const {
        std::vector<std::string> tokens;
        for (const auto& request : service.requestsTo("/auth/v1/verify"))
            tokens.push_back(request.jsonBody().value("token", ""));
        return tokens;
    }

    // The order matters: the harness, declared last, is destroyed first, then the application and
    // at the end the directory with the page it loaded.
    QTemporaryDir dir;
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

// The same loaded form is checked with and without its heading.
TEST_F(SignInFormViewTest, TheEmailStepStartsWithTheHeadingOnlyWhenAsked) {
    ASSERT_TRUE(load(true));
    EXPECT_TRUE(shown("emailStep"));
    EXPECT_TRUE(shown("signInHeading"));
    EXPECT_EQ(text("signInHeading"), QString::fromUtf8("Přihlásit se do Velmaru"));
    // Positions are compared only after the layout has been brought up to date.
    settingstest::layOut(harness);
    EXPECT_LT(harness.geometry("signInHeading").bottom(), harness.geometry("providerButton_google").top());
    EXPECT_FALSE(shown("codeStep"));
    EXPECT_FALSE(shown("unavailableFace"));
    EXPECT_FALSE(shown("noticeLabel"));
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_FALSE(shown("browserWaitRow"));
    EXPECT_EQ(providerTitle(), QString::fromUtf8("Pokračovat přes Google"));
    EXPECT_TRUE(shown("providerMark"));
    EXPECT_EQ(text("signInExplanation"),
              QString::fromUtf8("Účet vznikne při prvním přihlášení. Bez hesla – Google, nebo kód z e-mailu."));
    // Nothing typed yet: nothing to send. The e-mail step moves no focus.
    EXPECT_FALSE(enabled("sendCodeButton"));
    EXPECT_TRUE(enabled("emailField"));
    EXPECT_FALSE(item("emailField")->hasActiveFocus());
    harness.grab("sign_in_form_email_step_titled");

    // Changed on the live page, so this also covers the binding from the page to the form, not
    // only the initial value.
    harness.root()->setProperty("showTitle", false);
    harness.settle();
    settingstest::layOut(harness);
    EXPECT_FALSE(shown("signInHeading"));
    // The provider button now leads the step.
    EXPECT_NEAR(harness.geometry("providerButton_google").top(), harness.geometry("emailStep").top(), 0.5);
    harness.grab("sign_in_form_email_step");
}

// The button tests the address in the form, while Return skips that test and leaves the decision
// to the controller.
TEST_F(SignInFormViewTest, TheSendButtonFollowsTheAddressTestButReturnAlwaysAsks) {
    ASSERT_TRUE(load());
    const struct {
        const char* typed;
        bool valid;
    } cases[] = {
        {"ada@example.com", true},
        {"  Ada@Example.COM ", true},  // trimmed and lower-cased it is valid
        {"ada.example.com", false},
        {"ada@example", false},
    };
    // The loop types without sending, so each address meets the same fresh email step.
    for (const auto& c : cases) {
        type("emailField", QString::fromUtf8(c.typed));
        EXPECT_EQ(enabled("sendCodeButton"), c.valid) << c.typed;
        // The field keeps the text as typed.
        EXPECT_EQ(field("emailField"), QString::fromUtf8(c.typed));
    }
    // Return in the field asks the controller even for an invalid address; it refuses.
    type("emailField", "ada@example");
    pressReturnIn("emailField");
    // This error together with no request to the service shows that the address was refused inside
    // the application.
    EXPECT_EQ(account->error(), "Zadejte platný e-mail.");
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_EQ(text("errorText"), QString::fromUtf8("Zadejte platný e-mail."));
    EXPECT_TRUE(service.requestsTo("/auth/v1/otp").empty());
    harness.grab("sign_in_form_error");

    // Typed with spaces and capitals, the address goes as typed and the controller normalises it.
    type("emailField", "  Ada@Example.COM ");
    pressReturnIn("emailField");
    EXPECT_EQ(account->phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    // Exactly one mail: the refused attempt before it sent none.
    ASSERT_EQ(service.mailedCodes().size(), 1u);
    EXPECT_EQ(service.mailedCodes()[0].email, "ada@example.com");
}

TEST_F(SignInFormViewTest, WhileTheCodeIsSentTheEmailRowWaitsWithASpinner) {
    ASSERT_TRUE(load());
    // Set before the click, since the reply could otherwise arrive before the waiting state is
    // checked.
    const auto hold = service.holdNext("/auth/v1/otp");
    type("emailField", "ada@example.com");
    clickInFlight("sendCodeButton", hold);
    ASSERT_TRUE(account->busy());
    EXPECT_FALSE(enabled("emailField"));
    EXPECT_FALSE(enabled("sendCodeButton"));
    EXPECT_TRUE(spinning("sendCodeButton"));
    // The provider button is not held by a running code request.
    EXPECT_TRUE(enabled("providerButton_google"));
    EXPECT_DOUBLE_EQ(item("providerButton_google")->opacity(), 1.0);
    harness.grab("sign_in_form_sending");

    // The reply lets the form go on to the code step.
    hold->release();
    // Only now can the work come to rest, so run() is used here and clickInFlight() above.
    run();
    EXPECT_EQ(account->phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    EXPECT_TRUE(shown("codeStep"));
    EXPECT_FALSE(spinning("sendCodeButton"));
}

TEST_F(SignInFormViewTest, AFailedRequestEnablesTheControlsAgainAndShowsTheError) {
    ASSERT_TRUE(load());
    // Arranged before the click, as it applies to the next request on this path.
    service.failNext("/auth/v1/otp", 429,
                     nlohmann::json{{"code", 429}, {"error_code", "over_email_send_rate_limit"}, {"msg", "Too many"}});
    type("emailField", "ada@example.com");
    click("sendCodeButton");
    ASSERT_FALSE(account->busy());
    ASSERT_TRUE(account->error());
    EXPECT_TRUE(shown("emailStep"));
    EXPECT_TRUE(enabled("emailField"));
    EXPECT_TRUE(enabled("sendCodeButton"));
    EXPECT_FALSE(spinning("sendCodeButton"));
    EXPECT_TRUE(shown("errorLabel"));
    // Compared with the controller's own text, so the test checks that the error is shown and does
    // not fix its wording.
    EXPECT_EQ(text("errorText"), QString::fromStdString(*account->error()));
    // The address survives the failure, so the user can send again without typing it anew.
    EXPECT_EQ(field("emailField"), "ada@example.com");
}

TEST_F(SignInFormViewTest, TheCodeStepTakesTheFocusAndShowsTheNotice) {
    toCodeStep();
    EXPECT_TRUE(shown("codeStep"));
    EXPECT_FALSE(shown("emailStep"));
    EXPECT_EQ(text("codeStepTitle"), QString::fromUtf8("Zkontrolujte e-mail."));
    EXPECT_EQ(text("codeStepText"),
              QString::fromUtf8("Na ada@example.com jsme poslali přihlašovací odkaz. Klikněte na něj, nebo opište kód sem."));
    // Unlike the email step at the start, this step takes the focus by itself, so the code can be
    // typed at once.
    EXPECT_TRUE(item("codeField")->hasActiveFocus());
    EXPECT_TRUE(shown("noticeLabel"));
    EXPECT_EQ(text("noticeText"), QString::fromUtf8("E-mail je na cestě na ada@example.com."));
    EXPECT_FALSE(shown("errorLabel"));
    // The field is still empty, and signing in needs six digits; sending again and changing the
    // address need none.
    EXPECT_FALSE(enabled("verifyButton"));
    EXPECT_TRUE(enabled("resendButton"));
    EXPECT_TRUE(enabled("otherEmailButton"));
    harness.grab("sign_in_form_code_sent");
}

TEST_F(SignInFormViewTest, TheCodeFieldKeepsDigitsOnlyAndSixEnableSignIn) {
    toCodeStep();
    const struct {
        QString typed;
        QString kept;
        bool complete;
    } cases[] = {
        {"12345", "12345", false},
        {"123456", "123456", true},
        {"1234567", "1234567", true},
        {"123 456", "123456", true},
        {"12-34-56", "123456", true},
        {"123456789012", "12345678", true},
        {"12a3b4c5", "12345", false},
        {QString::fromUtf8("１２３４５６"), "123456", true},  // full-width digits become ASCII
        {QString::fromUtf8("12345½"), "12345", false},       // "½" is no digit of a code
        {QString::fromUtf8("12345²"), "12345", false},
    };
    // The field and the form's code property are both compared, since the filtered text has to
    // reach both. "12a3b4c5" leaves "12345", five digits, so the button stays disabled.
    for (const auto& c : cases) {
        type("codeField", c.typed);
        EXPECT_EQ(field("codeField"), c.kept) << c.typed.toStdString();
        EXPECT_EQ(item("signInForm")->property("code").toString(), c.kept) << c.typed.toStdString();
        EXPECT_EQ(enabled("verifyButton"), c.complete) << c.typed.toStdString();
    }
    // Letters vanish as they are typed.
    type("codeField", "");
    item("codeField")->forceActiveFocus();
    // Key by key the filter runs between the digits too; a cursor moved by its rewriting could put
    // a later digit in the wrong place.
    for (const char key : std::string("1a2b3")) QTest::keyClick(harness.window(), key);
    harness.settle();
    EXPECT_EQ(field("codeField"), "123");
}

TEST_F(SignInFormViewTest, AFullWidthCodeSignsIn) {
    toCodeStep();
    const std::string code = service.lastCode("ada@example.com").value_or("");
    // A missing mail gives an empty text above, and this line stops the test there instead of
    // letting it type nothing.
    ASSERT_EQ(code.size(), 6u);
    // The same code in full-width digits, split as a mail client may show it.
    QString wide;
    for (const char digit : code) {
        // The full-width digits follow one another from U+FF10, so '7' becomes U+FF17.
        wide += QChar(char16_t(0xFF10 + (digit - '0')));
        // The length is 3 just once, since the added space makes it 4 at once: "123456" is typed
        // as three wide digits, a space and three more.
        if (wide.size() == 3) wide += ' ';
    }
    type("codeField", wide);
    EXPECT_EQ(field("codeField"), QString::fromStdString(code));
    click("verifyButton");
    // The service must receive the ASCII digits, not the wide ones that were typed.
    EXPECT_EQ(verifiedTokens(), std::vector<std::string>{code});
    EXPECT_EQ(account->phase().kind, Kind::signedIn);
}

TEST_F(SignInFormViewTest, WhileTheCodeIsVerifiedEveryControlWaits) {
    toCodeStep();
    const std::string code = service.lastCode("ada@example.com").value_or("");
    ASSERT_EQ(code.size(), 6u);
    // Held from before the click, so that the verification is certain to be still running during
    // the checks below.
    const auto hold = service.holdNext("/auth/v1/verify");
    type("codeField", QString::fromStdString(code));
    clickInFlight("verifyButton", hold);
    ASSERT_TRUE(account->busy());
    EXPECT_FALSE(enabled("codeField"));
    EXPECT_FALSE(enabled("verifyButton"));
    // Sending again or going back would start something new during the verification, so these two
    // wait along with the field.
    EXPECT_FALSE(enabled("resendButton"));
    EXPECT_FALSE(enabled("otherEmailButton"));
    EXPECT_TRUE(spinning("verifyButton"));
    harness.grab("sign_in_form_verifying");

    hold->release();
    run();
    // One token for one click: the wait caused no second request.
    EXPECT_EQ(verifiedTokens(), std::vector<std::string>{code});
    EXPECT_EQ(account->phase().kind, Kind::signedIn);
    EXPECT_FALSE(shown("codeStep"));
}

TEST_F(SignInFormViewTest, ReturnWithAShortCodeAsksAndTheControllerRefuses) {
    toCodeStep();
    type("codeField", "12345");
    // With five digits the button is disabled, so Return is the way to bring a short code to the
    // controller.
    pressReturnIn("codeField");
    // No verify request at all: the refusal comes from the controller, not from the service.
    EXPECT_TRUE(verifiedTokens().empty());
    EXPECT_EQ(account->error(), "Opište celý kód z e-mailu.");
    EXPECT_EQ(text("errorText"), QString::fromUtf8("Opište celý kód z e-mailu."));
    EXPECT_TRUE(shown("codeStep"));
}

TEST_F(SignInFormViewTest, AWrongCodeStaysOnTheCodeStepWithTheServicesError) {
    toCodeStep();
    const std::string code = service.lastCode("ada@example.com").value_or("");
    // Guaranteed to differ from the mailed code, even if that happens to be "000000".
    type("codeField", code == "000000" ? "111111" : "000000");
    click("verifyButton");
    EXPECT_EQ(account->phase().kind, Kind::codeSent);
    ASSERT_TRUE(account->error());
    EXPECT_EQ(text("errorText"), QString::fromStdString(*account->error()));
    // The six digits are still in the field, so both the field and the button are ready for
    // another try.
    EXPECT_TRUE(enabled("codeField"));
    EXPECT_TRUE(enabled("verifyButton"));
    EXPECT_FALSE(spinning("verifyButton"));
}

TEST_F(SignInFormViewTest, SendAgainGoesToTheAddressOfTheCodeStep) {
    toCodeStep();
    // The field's text is not what "Poslat znovu" sends.
    item("signInForm")->setProperty("email", "jiny@example.com");
    click("resendButton");
    const auto mailed = service.mailedCodes();
    // The first mail came from toCodeStep(), the second from the click.
    ASSERT_EQ(mailed.size(), 2u);
    EXPECT_EQ(mailed[1].email, "ada@example.com");
    // Sending again ends on the same step with the same address, not on the email step.
    EXPECT_EQ(account->phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
}

TEST_F(SignInFormViewTest, AnotherEmailReturnsWithTheAddressKeptAndNothingElse) {
    toCodeStep();
    type("codeField", "1234");
    pressReturnIn("codeField");  // leaves an error to be cleared
    // Makes sure that there is an error, or its absence after the return would prove nothing.
    ASSERT_TRUE(account->error());
    click("otherEmailButton");
    EXPECT_EQ(account->phase().kind, Kind::signedOut);
    EXPECT_FALSE(account->error());
    EXPECT_FALSE(account->notice());
    EXPECT_TRUE(shown("emailStep"));
    EXPECT_FALSE(shown("noticeLabel"));
    EXPECT_FALSE(shown("errorLabel"));
    // The address is kept for correction, while the code belonged to the old mail and is dropped.
    EXPECT_EQ(field("emailField"), "ada@example.com");
    EXPECT_EQ(item("signInForm")->property("code").toString(), "");
    EXPECT_TRUE(item("emailField")->hasActiveFocus());
    // Back on the code step the field starts empty.
    click("sendCodeButton");
    ASSERT_EQ(account->phase().kind, Kind::codeSent);
    EXPECT_EQ(field("codeField"), "");
}

TEST_F(SignInFormViewTest, TheBrowserSignInOpensWaitsAndCancels) {
    ASSERT_TRUE(load());
    click("providerButton_google");
    // The click has already run to rest: opening lasts until the browser's answer arrives or the
    // user cancels.
    ASSERT_EQ(account->oauthState(), AccountController::OAuthState::opening(OAuthProvider::google));
    ASSERT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(providerTitle(), QString::fromUtf8("Otevírám Google…"));
    EXPECT_TRUE(shown("providerSpinner"));
    EXPECT_FALSE(shown("providerMark"));
    // Stays enabled while the browser is open, so a closed browser window does not leave the user
    // stuck.
    EXPECT_TRUE(enabled("providerButton_google"));
    EXPECT_TRUE(shown("browserWaitRow"));
    EXPECT_EQ(text("browserWaitText"), QString::fromUtf8("Dokončete přihlášení v prohlížeči – Velmar se pak otevře sám."));
    // The e-mail row stays usable.
    EXPECT_TRUE(enabled("emailField"));
    type("emailField", "ada@example.com");
    EXPECT_TRUE(enabled("sendCodeButton"));
    harness.grab("sign_in_form_browser_opening");

    // Pressed again, the button starts a new browser sign-in.
    click("providerButton_google");
    EXPECT_EQ(openedURLs.size(), 2u);
    // The second attempt asks for an address of its own and does not repeat the first.
    EXPECT_NE(openedURLs[0], openedURLs[1]);

    click("cancelBrowserButton");
    EXPECT_EQ(account->oauthState(), AccountController::OAuthState::idle());
    // Cancelling also drops the pending PKCE data of the attempt, not only the state that the form
    // shows.
    EXPECT_FALSE(account->pendingPKCE());
    EXPECT_EQ(providerTitle(), QString::fromUtf8("Pokračovat přes Google"));
    EXPECT_TRUE(shown("providerMark"));
    EXPECT_FALSE(shown("browserWaitRow"));
}

TEST_F(SignInFormViewTest, ABrowserThatCannotOpenShowsTheControllersError) {
    // Set before the click, so the controller's request to open the browser fails.
    browserRefuses = true;
    ASSERT_TRUE(load());
    click("providerButton_google");
    // A refused opening falls back to idle, so the form does not wait for a browser that never
    // appeared.
    EXPECT_EQ(account->oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(shown("browserWaitRow"));
    EXPECT_EQ(text("errorText"),
              QString::fromUtf8("Nepodařilo se otevřít prohlížeč. Zkuste to znovu, nebo se přihlaste e-mailem."));
}

TEST_F(SignInFormViewTest, WhileTheProvidersCodeIsExchangedNothingCanBeStarted) {
    ASSERT_TRUE(load());
    click("providerButton_google");
    ASSERT_EQ(openedURLs.size(), 1u);
    // The user must exist in the service first, because the authorization is completed under that
    // user's id.
    const auto ada = service.addUser("ada@example.com");
    const auto hold = service.holdNext("/auth/v1/token");
    // Plays the browser's part: the service turns the opened address into the link back to the
    // application, and the controller receives it as a deep link. The held token request then
    // keeps the exchange running.
    ASSERT_TRUE(account->handleDeepLink(service.completeAuthorization(openedURLs[0], ada.id)));
    runInFlight(hold);
    ASSERT_EQ(account->oauthState(), AccountController::OAuthState::exchanging(OAuthProvider::google));
    ASSERT_TRUE(account->busy());
    EXPECT_EQ(providerTitle(), QString::fromUtf8("Přihlašuji…"));
    EXPECT_TRUE(shown("providerSpinner"));
    EXPECT_FALSE(enabled("providerButton_google"));
    EXPECT_DOUBLE_EQ(item("providerButton_google")->opacity(), 0.6);
    // No way to cancel the exchange from the form.
    EXPECT_FALSE(shown("browserWaitRow"));
    EXPECT_FALSE(enabled("emailField"));
    EXPECT_FALSE(enabled("sendCodeButton"));
    // The controller is busy, but with the exchange, so the email row is disabled without a
    // spinner of its own.
    EXPECT_FALSE(spinning("sendCodeButton"));
    // A click on the dimmed button starts nothing.
    settingstest::clickItem(harness, item("providerButton_google"));
    // run() would not fit here, since the exchange is still held; a short quiet time is enough for
    // a wrongly started sign-in to show up.
    testsupport::settleQueue(queue, std::chrono::milliseconds(40));
    harness.settle();
    EXPECT_EQ(openedURLs.size(), 1u);
    harness.grab("sign_in_form_exchanging");

    // The exchange, once answered, signs in.
    hold->release();
    run();
    EXPECT_EQ(account->phase().kind, Kind::signedIn);
    // The whole flow, including the click on the dimmed button, made one exchange.
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 1u);
}

TEST_F(SignInFormViewTest, TheProvidersSignInEndsWithNoFace) {
    ASSERT_TRUE(load());
    click("providerButton_google");
    const auto ada = service.addUser("ada@example.com");
    // Nothing is held this time, so the exchange runs to its end in the next step.
    ASSERT_TRUE(account->handleDeepLink(service.completeAuthorization(openedURLs[0], ada.id)));
    run();
    ASSERT_EQ(account->phase().kind, Kind::signedIn);
    EXPECT_FALSE(shown("emailStep"));
    EXPECT_FALSE(shown("codeStep"));
    EXPECT_FALSE(shown("unavailableFace"));
    // The labels lie outside the faces, so they are checked separately from them.
    EXPECT_FALSE(shown("noticeLabel"));
    EXPECT_FALSE(shown("errorLabel"));
}

TEST_F(SignInFormViewTest, SignedInAPendingErrorIsShownAlone) {
    // Comes before load(), which then keeps this account and does not make a signed-out one.
    restoreSignedIn("ada@example.com");
    ASSERT_TRUE(load(true));
    // A browser sign-in that could not start leaves its error while signed in.
    browserRefuses = true;
    // Called on the controller directly, because a signed-in form has no provider button to click.
    account->startOAuthSignIn(OAuthProvider::google);
    run();
    ASSERT_EQ(account->phase().kind, Kind::signedIn);
    ASSERT_TRUE(account->error());
    EXPECT_FALSE(shown("emailStep"));
    EXPECT_FALSE(shown("codeStep"));
    EXPECT_FALSE(shown("unavailableFace"));
    EXPECT_FALSE(shown("noticeLabel"));
    EXPECT_TRUE(shown("errorLabel"));
    settingstest::layOut(harness);
    // The label sits at the very top of the form, so the hidden faces above it take up no space,
    // even though the heading was asked for.
    EXPECT_NEAR(harness.geometry("errorLabel").top(), harness.geometry("signInForm").top(), 0.5);
    harness.grab("sign_in_form_signed_in_error");
}

TEST_F(SignInFormViewTest, UnconfiguredShowsTheUnavailableFaceWithoutItsMessageOrAnyControl) {
    // A configuration result that holds a text instead of settings makes the controller
    // unconfigured, with a message in the phase's detail.
    make(SupabaseConfigResult(std::string("V konfiguraci chybí klíč služby.")));
    ASSERT_TRUE(load(true));
    ASSERT_EQ(account->phase().kind, Kind::unconfigured);
    EXPECT_TRUE(shown("unavailableFace"));
    EXPECT_EQ(text("unavailableTitle"), QString::fromUtf8("Přihlášení teď není dostupné."));
    // This wording appears only when a controller reports that there is no account service; the
    // text for a missing controller is a different one.
    EXPECT_TRUE(text("unavailableText").contains(QString::fromUtf8("nemá službu účtů")));
    EXPECT_FALSE(shown("developerKeyButton")) << "not offered here";
    EXPECT_FALSE(shown("emailStep"));
    EXPECT_FALSE(shown("codeStep"));
    EXPECT_FALSE(shown("errorLabel"));
    // The phase's message is nowhere on the form.
    const QString message = QString::fromStdString(account->phase().detail);
    // contains() is true for an empty text, so an empty message would fail below at every label;
    // this stops earlier with the real cause.
    ASSERT_FALSE(message.isEmpty());
    // Goes through every item instead of a list of names, so a label added to the form later is
    // covered as well. Hidden items and those without a text property are passed over.
    for (QQuickItem* text : harness.root()->findChildren<QQuickItem*>()) {
        if (text->isVisible() && text->property("text").isValid()) {
            EXPECT_FALSE(text->property("text").toString().contains(message));
        }
    }
    harness.grab("sign_in_form_unavailable");
}

}  // namespace
}  // namespace velmar::settings
