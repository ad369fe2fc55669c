#pragma once

#include <optional>

#include <QByteArrayView>
#include <QImage>
#include <QString>

#include "app/controller/account_controlling.h"

namespace velmar::settings {

// A one-time code has six digits; a pasted one may carry a few more, which are kept.
inline constexpr int kSignInCodeLength = 6;
inline constexpr int kSignInCodeLimit = 8;

// What the code field keeps of a typed or pasted text: decimal digits of any script, each as
// its ASCII digit, the first eight of them. Other numeric characters ("½", "²", "Ⅻ") are not
// digits of a code and fall away with letters, spaces and dashes.
QString signInCodeDigits(const QString& typed);

// Whether the send button may ask for a code for the typed address.
bool signInEmailValid(const QString& typed);

// Which face the form shows in a sign-in phase: "unavailable", "email", "code" or "" (none).
QString signInFace(AccountPhase::Kind phase);

// The provider button's text for the browser sign-in state "idle", "opening" or "exchanging".
QString providerButtonTitle(const QString& oauthState);

// The provider's mark as the application carries it: an SVG document.
const QString& providerMarkDocument();
// Decodes a mark document with Qt SVG (static rendering only: no scripts, no external
// references); none when it cannot be decoded.
std::optional<QImage> decodeProviderMark(QByteArrayView document);
// The application's mark, decoded on first use and kept for the rest of the run.
const std::optional<QImage>& sharedProviderMark();

}  // namespace velmar::settings
