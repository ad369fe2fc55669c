/*
 * Turns typed text, the account's phase and the browser sign-in state into what the sign-in form
 * accepts or shows, and carries the provider's mark from SVG text to pixels. The text rules depend
 * on their arguments alone. The mark goes from the built-in document through the decoder into an
 * image kept for the run, so painting it needs no parsing.
 */
#include "app/settings/sign_in_form.h"

#include <QBuffer>
#include <QByteArray>
#include <QChar>
#include <QImageReader>
#include <QStringView>

#include "core/account/supabase_account_client.h"

namespace velmar::settings {

QString signInCodeDigits(const QString& typed) {
    QString digits;
    // Walks whole code points, not QChars: a digit beyond the BMP is two surrogates, and neither
    // half alone has the decimal digit category.
    for (const char32_t scalar : QStringView(typed).toUcs4()) {
        if (digits.size() == kSignInCodeLimit) break;
        // Only Nd: its digit value is the place value the code was written with.
        if (QChar::category(scalar) != QChar::Number_DecimalDigit) continue;
        const int value = QChar::digitValue(scalar);
        if (value < 0 || value > 9) continue;
        // The full-width three, U+FF13, has the digit value 3 and becomes '0' + 3, the ASCII "3".
        digits += QChar(u'0' + value);
    }
    return digits;
}

bool signInEmailValid(const QString& typed) {
    return SupabaseAccountClient::normalizedEmail(typed.toStdString()).has_value();
}

QString signInFace(AccountPhase::Kind phase) {
    switch (phase) {
        case AccountPhase::Kind::unconfigured: return QStringLiteral("unavailable");
        case AccountPhase::Kind::signedOut: return QStringLiteral("email");
        case AccountPhase::Kind::codeSent: return QStringLiteral("code");
        // Signed in falls through to the empty name. With no default case, a compiler can warn
        // when a new phase is not handled.
        case AccountPhase::Kind::signedIn: break;
    }
    return {};
}

QString providerButtonTitle(const QString& oauthState) {
    if (oauthState == QLatin1String("opening")) return QStringLiteral("Otevírám Google…");
    if (oauthState == QLatin1String("exchanging")) return QStringLiteral("Přihlašuji…");
    // "idle" and any unknown state end here.
    return QStringLiteral("Pokračovat přes Google");
}

const QString& providerMarkDocument() {
    // Google's published four-colour "G".
    static const QString document = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 18 18\" width=\"40\" height=\"40\">\n"
        "<path fill=\"#EA4335\" d=\"M9 3.48c1.69 0 2.83.73 3.48 1.34l2.54-2.48C13.46.89 11.43 0 9 0 5.48 0 2.44 2.02"
        ".96 4.96l2.91 2.26C4.6 5.05 6.62 3.48 9 3.48z\"/>\n"
        "<path fill=\"#4285F4\" d=\"M17.64 9.2c0-.74-.06-1.28-.19-1.84H9v3.34h4.96c-.1.83-.64 2.08-1.84 2.92l2.84 2.2"
        "c1.7-1.57 2.68-3.88 2.68-6.62z\"/>\n"
        "<path fill=\"#FBBC05\" d=\"M3.88 10.78A5.54 5.54 0 0 1 3.58 9c0-.62.11-1.22.29-1.78L.96 4.96A9.008 9.008 0 0 0 "
        "0 9c0 1.45.35 2.82.96 4.04l2.92-2.26z\"/>\n"
        "<path fill=\"#34A853\" d=\"M9 18c2.43 0 4.47-.8 5.96-2.18l-2.84-2.2c-.76.53-1.78.9-3.12.9-2.38 0-4.4-1.57-5.12"
        "-3.74L.97 13.04C2.45 15.98 5.48 18 9 18z\"/>\n"
        "</svg>\n");
    return document;
}

std::optional<QImage> decodeProviderMark(QByteArrayView document) {
    // QBuffer reads from this local copy, which is declared first and so outlives both the buffer
    // and the reader.
    QByteArray bytes = document.toByteArray();
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, "svg");
    if (!reader.canRead()) return std::nullopt;
    // The scaling below needs a real size to keep its proportions: 40 x 40 becomes 80 x 80, and 40
    // x 20 would become 80 x 40.
    const QSize natural = reader.size();
    if (natural.isEmpty()) return std::nullopt;
    // Drawn at 20 points, also on a screen of four pixels per point; shrunk smoothly when drawn.
    reader.setScaledSize(natural.scaled(QSize(80, 80), Qt::KeepAspectRatio));
    // canRead() does not promise a complete document, so the result of the read is tested as well.
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const std::optional<QImage>& sharedProviderMark() {
    // A failed decoding is kept too: it is not tried again in this run.
    static const std::optional<QImage> mark = decodeProviderMark(providerMarkDocument().toUtf8());
    return mark;
}

}  // namespace velmar::settings
