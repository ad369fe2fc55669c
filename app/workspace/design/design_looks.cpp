/*
 * Turns the state of a control or an account into plain values that a view can show: colours,
 * opacity, scale, animation time, initials and badge symbols. The look functions keep no state and
 * fill a fresh struct on each call, starting from its defaults. HandCursorTracker is the
 * exception, as it remembers whether it has a push outstanding on a cursor stack it doesn't own.
 */
#include "app/workspace/design/design_looks.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include "app/workspace/design/palette.h"

namespace velmar {

ButtonLook tavrinButtonLook(bool primary, bool enabled, bool pressed, bool hover, bool reduceMotion) {
    ButtonLook look;
    // The hover fill follows the pointer even on a disabled button; the opacity then hides it.
    if (primary) {
        look.fill = hover ? Palette::mintHover() : Palette::mint();
        look.border = Qt::transparent;
    } else {
        look.fill = hover ? Palette::mist() : Palette::surface();
        look.border = Palette::border();
    }
    // Disabled wins over pressed, so a disabled button stays at 0.45 when pressed; the scale below
    // ignores `enabled` and still shrinks.
    look.opacity = !enabled ? 0.45 : (pressed ? 0.75 : 1.0);
    look.scale = pressed && !reduceMotion ? 0.98 : 1.0;
    look.animationMs = reduceMotion ? 0 : 160;
    return look;
}

HoverLook hoverBodyLook(bool pressed, bool hovered, bool reduceMotion) {
    HoverLook look;
    if (hovered) {
        look.fill = Palette::mist();
        // Changes the copy held in `look`, so the palette's own mist stays opaque.
        look.fill.setAlphaF(0.65f);
    } else {
        look.fill = Qt::transparent;
    }
    look.opacity = pressed ? 0.7 : 1.0;
    look.animationMs = reduceMotion ? 0 : 160;
    return look;
}

void HandCursorTracker::hover(bool hovering, bool enabled) {
    // A leave makes this false whatever `enabled` says, so a control disabled under the pointer
    // still gets its pop.
    const bool want = hovering && enabled;
    if (want == pushed_) return;
    if (want) {
        stack_.pushPointingHand();
    } else {
        stack_.pop();
    }
    pushed_ = want;
}

void HandCursorTracker::disappear() {
    if (!pushed_) return;
    stack_.pop();
    // Makes a second call do nothing, which matters because the destructor calls this again.
    pushed_ = false;
}

namespace {

QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // Empty text has no further boundary, and left(1) then gives an empty string.
    return end > 0 ? text.left(end) : text.left(1);
}

// Narrower than QString::trimmed(), which would also remove line breaks and other white space.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace

// Trimming tabs first matters because they don't split words: in "\t jan" the tab would otherwise
// count as the first word and give a blank initial.
QString accountInitials(const std::optional<QString>& displayName, const std::optional<QString>& email) {
    // Only the space separates words: a tab inside a name keeps it one word.
    const QStringList words = trimmedSpacesAndTabs(displayName.value_or(QString()))
                                  .split(u' ', Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) letters += firstGrapheme(words[i]);
    if (!letters.isEmpty()) return letters.toUpper();
    // An empty e-mail counts as a missing one, so the result is "?" and not an empty string.
    const QString fallback = email.has_value() && !email->isEmpty() ? *email : QStringLiteral("?");
    return firstGrapheme(fallback).toUpper();
}

StatusPillLook statusPillLook(StatusPillKind kind) {
    switch (kind) {
        case StatusPillKind::record:
            return {"mic.fill", Palette::surface(), Palette::border(), Palette::ink(), false};
        case StatusPillKind::processing:
            return {"waveform", Palette::surface(), Palette::border(), Palette::ink(), true};
        case StatusPillKind::done:
            return {"checkmark", Palette::accent(), Qt::transparent, Qt::white, false};
        case StatusPillKind::cancel:
            return {"xmark", Palette::surface(), Palette::border(), Palette::ink(), false};
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind isn't handled.
    return {};
}

// The match is exact and case-sensitive, and the caller decides what an unknown name means.
std::optional<StatusPillKind> statusPillKind(const QString& name) {
    if (name == u"record") return StatusPillKind::record;
    if (name == u"processing") return StatusPillKind::processing;
    if (name == u"done") return StatusPillKind::done;
    if (name == u"cancel") return StatusPillKind::cancel;
    return std::nullopt;
}

}  // namespace velmar
