/*
 * Turns the nook's inputs into what it shows: its measures from the screen, the faces of its icons
 * and transport buttons, the crop of a cover image and the content of the mirror tile. Each
 * function works from its arguments alone, so none depends on another having run. User-facing
 * texts are Czech, while symbols and command words are fixed identifiers.
 */
#include "app/overlay/view/nook_rules.h"

#include <algorithm>

namespace velmar::nook {

namespace {

// The panes and margins of the content row already take 232 + 228 + 2 * 12 + 2 * 16.5 = 517 of
// this width, so widening one of them means raising it.
constexpr double kNarrowestNook = 518;
// The housing plus the two icon groups beside it.
constexpr double kRoomBesideHousing = 240;
constexpr double kShortestIconRow = 34;

}  // namespace

// A 300-wide housing gives 540, while up to 278 the floor of 518 holds. The icon row follows
// topHeight only above 34, and without a housing topHeight is not used.
NookGeometry nookGeometry(double notchWidth, double topHeight) {
    if (notchWidth > 0)
        return {std::max(notchWidth + kRoomBesideHousing, kNarrowestNook), 9, std::max(kShortestIconRow, topHeight),
                notchWidth};
    // Without a housing the row is as high as it would be beside a 28-pt menu bar.
    return {kNarrowestNook, 0, std::max(kShortestIconRow, 28.0), 10};
}

// For an icon with a state, one flag drives all that changes in its face, so light and tooltip
// cannot disagree. The timer keeps its symbol in both states.
NookIconFace nookIcon(NookIconKind kind, const NookIconState& s) {
    switch (kind) {
        case NookIconKind::screenshot: return {"camera.viewfinder", false, QStringLiteral("Snímek celé obrazovky")};
        case NookIconKind::timer:
            return {"timer", s.nookTimer, s.nookTimer ? QStringLiteral("Zpět na agenty") : QStringLiteral("Časovač")};
        case NookIconKind::mirror:
            return {s.mirrorOpen ? "video.fill" : "video", s.mirrorOpen,
                    s.mirrorOpen ? QStringLiteral("Zavřít zrcátko") : QStringLiteral("Zrcátko")};
        case NookIconKind::awake:
            return {s.awakeActive ? "cup.and.saucer.fill" : "cup.and.saucer", s.awakeActive,
                    s.awakeActive ? QStringLiteral("Nespi je zapnuté") : QStringLiteral("Nespi, počítač nepůjde spát")};
        case NookIconKind::settings: return {"gearshape", false, QStringLiteral("Nastavení")};
    }
    return {};
}

// The match is exact and case-sensitive.
QString playerName(const QString& app) { return app == QLatin1String("Music") ? QStringLiteral("Hudba") : app; }

// Playing changes only the symbol and tooltip of the middle button; its command is the same toggle
// either way.
TransportButton transportButton(Transport button, bool playing) {
    switch (button) {
        case Transport::previous: return {"backward.fill", QStringLiteral("Předchozí"), "previous track"};
        case Transport::playPause:
            return playing ? TransportButton{"pause.fill", QStringLiteral("Pozastavit"), "playpause"}
                           : TransportButton{"play.fill", QStringLiteral("Přehrát"), "playpause"};
        case Transport::next: return {"forward.fill", QStringLiteral("Další"), "next track"};
    }
    return {};
}

QRectF fillCrop(QSizeF image, QSizeF box) {
    // Also keeps the divisions below from dividing by zero.
    if (image.isEmpty() || box.isEmpty()) return {};
    // The larger ratio makes the image cover the box; the smaller would ask for more than the
    // image has. The result is in image coordinates: a 200 x 100 image in a 50 x 50 box has scale
    // 0.5 and yields the 100 x 100 square at (50, 0).
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return {(image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(), shown.height()};
}

double coverNoteSize(double coverSize) { return 0.38 * coverSize; }

// Phases are matched as exact text, so a renamed phase would silently fall through to the empty
// tile.
MirrorTileFace mirrorTileFace(const QString& phase) {
    if (phase == QLatin1String("starting")) return {MirrorContent::spinner, {}};
    if (phase == QLatin1String("live")) return {MirrorContent::preview, {}};
    if (phase == QLatin1String("denied")) return {MirrorContent::notice, QStringLiteral("Povolte kameru v nastavení soukromí")};
    if (phase == QLatin1String("noCamera")) return {MirrorContent::notice, QStringLiteral("Kamera není k dispozici")};
    return {MirrorContent::none, {}};
}

}  // namespace velmar::nook
