/*
 * Decides what the mirror's card shows, as plain functions of their arguments that keep no state.
 * Phases become stage content, the shown flag becomes a look and a spring, and microphone names
 * and lists become the chooser's texts and menu. Phases are compared as strings, so their spelling
 * has to match the mirror's phase names.
 */
#include "app/companions/mirror/mirror_view_rules.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace velmar::companions {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MirrorView", text); }

// The positions in `text` where its characters (grapheme clusters) start, and its end.
std::vector<qsizetype> characterBoundaries(const QString& text) {
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and reports the next boundary, so 0 itself is not in the list and its
    // size is the number of characters.
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) boundaries.push_back(at);
    return boundaries;
}

}  // namespace

StageContent stageContent(const QString& phase) {
    using Kind = StageContent::Kind;
    if (phase == QStringLiteral("live")) return {Kind::preview, {}, {}, {}};
    if (phase == QStringLiteral("starting")) return {Kind::spinner, {}, {}, {}};
    if (phase == QStringLiteral("denied"))
        return {Kind::message, QStringLiteral("📷"), tr("Velmar nemá přístup ke kameře."), tr("Povolit v Nastavení")};
    if (phase == QStringLiteral("noCamera"))
        return {Kind::message, QStringLiteral("📷"), tr("Kamera není k dispozici. Možná ji právě používá jiná aplikace."),
                {}};
    // Any other phase, an unknown one included, leaves the stage empty.
    return {};
}

MirrorCardAppearance mirrorCardAppearance(bool shown, bool reduceMotion) {
    return {shown || reduceMotion ? 1.0 : mirror_card::kHiddenScale, shown ? 1.0 : 0.0};
}

MirrorRevealSpring mirrorRevealSpring(bool shown) {
    return shown ? MirrorRevealSpring{0.42, 0.72} : MirrorRevealSpring{0.32, 0.86};
}

QString shortMicName(const QString& name) {
    QString shortened = name;
    // The longer prefix comes before the one it begins with, and only the first match is removed:
    // "Mikrofon zařízení Jabra" gives "Jabra", not "zařízení Jabra".
    for (const char* prefix : {"Mikrofon zařízení ", "Mikrofon ", "Microphone ", "Mikrofón "}) {
        const QString text = QString::fromUtf8(prefix);
        if (shortened.startsWith(text)) {
            shortened.remove(0, text.size());
            break;
        }
    }
    for (const char* suffix : {" Microphone", " mikrofon"}) {
        const QString text = QString::fromUtf8(suffix);
        if (shortened.endsWith(text)) shortened.chop(text.size());
    }
    if (shortened.isEmpty()) return tr("Mikrofon");
    const std::vector<qsizetype> boundaries = characterBoundaries(shortened);
    // boundaries[i] ends character i + 1.
    if (boundaries.size() >= 17) return shortened.left(boundaries[14]).trimmed() + QStringLiteral("…");
    return shortened;
}

MicChooser micChooser(const QString& micName, int micCount) {
    return {micCount >= 2, micName.isEmpty() ? tr("Vybrat mikrofon") : micName,
            tr("Mikrofon: %1. Vybrat jiný").arg(micName)};
}

MicMenu micMenu(const std::vector<MicDevice>& mics, const QString& currentUID) {
    MicMenu menu;
    for (const MicDevice& mic : mics) {
        const bool checked = mic.uid == currentUID;
        // Taken before the entry is added, so the size is its index; with a repeated uid the first
        // one wins.
        if (checked && menu.positioned < 0) menu.positioned = int(menu.entries.size());
        menu.entries.push_back({mic.uid, mic.name, checked});
    }
    return menu;
}

}  // namespace velmar::companions
