// The sign-in form's rules: what the code field keeps, the send button's address test, the faces
// of the phases, the provider button's titles and the provider's mark document.
#include <vector>

#include <QColor>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "app/settings/sign_in_form.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::settings {
namespace {

TEST(SignInCodeDigitsTest, KeepsDecimalDigitsOfAnyScriptAsAsciiAndAtMostEight) {
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {"", ""},
        {"123456", "123456"},
        {"123 456", "123456"},
        {"123-456", "123456"},
        {"kód: 12a34b56", "123456"},
        {"123456789012", "12345678"},  // a paste of twelve keeps the first eight
        {QString::fromUtf8("１２３４５６"), "123456"},    // full-width digits
        {QString::fromUtf8("١٢٣٤٥٦"), "123456"},        // Arabic-Indic digits
        {QString::fromUtf8("१२३४५६"), "123456"},        // Devanagari digits
        {QString::fromUtf8("𝟏𝟐𝟑𝟒𝟓𝟔"), "123456"},      // mathematical bold digits, beyond the BMP
        // Numeric but not decimal digits: never part of a code.
        {QString::fromUtf8("12345½"), "12345"},
        {QString::fromUtf8("12345²"), "12345"},
        {QString::fromUtf8("①②③④⑤⑥"), ""},
        {QString::fromUtf8("ⅠⅡⅢ123"), "123"},
        {QString::fromUtf8("12\u00b3\u00bc\u2155456"), "12456"},
        // Eight kept counts only digits: the "²" does not take a place of the eight.
        {QString::fromUtf8("1²2²3²4²5²6²7²8²9"), "12345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signInCodeDigits(c.typed), c.kept) << c.typed.toStdString();
        // Filtering what was kept changes nothing, so writing it back causes no further change.
        EXPECT_EQ(signInCodeDigits(c.kept), c.kept) << c.typed.toStdString();
    }
}

TEST(SignInEmailValidTest, FollowsTheAccountClientsNormalisation) {
    const struct {
        const char* typed;
        bool valid;
    } cases[] = {
        {"ada@example.com", true},
        {"  Ada@Example.COM ", true},
        {"ada@example.com\n", true},
        {"", false},
        {"ada.example.com", false},
        {"ada@example", false},
        {"ada@@example.com", false},
        {"a@b@example.com", false},
        {"@example.com", false},
        {"ada@.example.com", false},
        {"ada@example.com.", false},
        {"ada novak@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(signInEmailValid(QString::fromUtf8(c.typed)), c.valid) << c.typed;
}

TEST(SignInFaceTest, EachPhaseHasItsFace) {
    EXPECT_EQ(signInFace(AccountPhase::Kind::unconfigured), "unavailable");
    EXPECT_EQ(signInFace(AccountPhase::Kind::signedOut), "email");
    EXPECT_EQ(signInFace(AccountPhase::Kind::codeSent), "code");
    EXPECT_EQ(signInFace(AccountPhase::Kind::signedIn), "");
}

TEST(ProviderButtonTitleTest, FollowsTheBrowserSignInState) {
    EXPECT_EQ(providerButtonTitle("idle"), QString::fromUtf8("Pokračovat přes Google"));
    EXPECT_EQ(providerButtonTitle("opening"), QString::fromUtf8("Otevírám Google…"));
    EXPECT_EQ(providerButtonTitle("exchanging"), QString::fromUtf8("Přihlašuji…"));
}

TEST(ProviderMarkDocumentTest, IsOneSvgWithTheFourFillsInOrder) {
    const QString& document = providerMarkDocument();
    QXmlStreamReader xml(document);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("svg"));
    EXPECT_EQ(xml.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
    EXPECT_EQ(xml.attributes().value("viewBox"), QLatin1String("0 0 18 18"));
    EXPECT_EQ(xml.attributes().value("width"), QLatin1String("40"));
    EXPECT_EQ(xml.attributes().value("height"), QLatin1String("40"));
    std::vector<QString> fills;
    while (xml.readNextStartElement()) {
        EXPECT_EQ(xml.name(), QLatin1String("path"));
        fills.push_back(xml.attributes().value("fill").toString());
        xml.skipCurrentElement();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(fills, (std::vector<QString>{"#EA4335", "#4285F4", "#FBBC05", "#34A853"}));
    // Each path on a line of its own, the closing tag on the last one.
    const QStringList lines = document.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(lines[i].startsWith("<path ")) << lines[i].toStdString();
    EXPECT_EQ(lines[5], "</svg>");
}

// The decoder needs a GUI application; the offscreen one runs without a display.
class ProviderMarkDecodeTest : public ::testing::Test {
protected:
    testing::OffscreenGuiApplication app;
};

TEST_F(ProviderMarkDecodeTest, TheCarriedMarkDecodesToTheFourColours) {
    const std::optional<QImage> mark = decodeProviderMark(providerMarkDocument().toUtf8());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->size(), QSize(80, 80));
    // Sample points of the viewBox (18 units) inside each coloured arc, scaled to 80 pixels.
    const auto at = [&](double x, double y) { return mark->pixelColor(int(x / 18 * 80), int(y / 18 * 80)); };
    const struct {
        double x, y;
        QColor colour;
    } samples[] = {
        {9, 1.2, QColor("#EA4335")},    // the red top
        {16.8, 9.6, QColor("#4285F4")},  // the blue bar's end
        {1.0, 9, QColor("#FBBC05")},    // the yellow left
        {9, 16.9, QColor("#34A853")},   // the green bottom
    };
    for (const auto& s : samples) {
        const QColor found = at(s.x, s.y);
        EXPECT_EQ(found.alpha(), 255) << s.x << "," << s.y;
        EXPECT_NEAR(found.red(), s.colour.red(), 12) << s.x << "," << s.y;
        EXPECT_NEAR(found.green(), s.colour.green(), 12) << s.x << "," << s.y;
        EXPECT_NEAR(found.blue(), s.colour.blue(), 12) << s.x << "," << s.y;
    }
    // The centre of the G is empty.
    EXPECT_EQ(at(7, 9).alpha(), 0);
    // Decoded once: every use gets the same image.
    ASSERT_TRUE(sharedProviderMark());
    EXPECT_EQ(sharedProviderMark()->constBits(), sharedProviderMark()->constBits());
    EXPECT_EQ(*sharedProviderMark(), *mark);
}

TEST_F(ProviderMarkDecodeTest, ADocumentThatCannotBeDecodedGivesNone) {
    const char* documents[] = {
        "",
        "G",
        "<html><body>not a picture</body></html>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 18 18\"><path fill=\"#EA4335\"",
    };
    for (const char* document : documents) EXPECT_FALSE(decodeProviderMark(QByteArrayView(document))) << document;
}

}  // namespace
}  // namespace velmar::settings
