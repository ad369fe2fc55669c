/*
 * Lays the text out paragraph by paragraph and, once the line limit is reached, returns a
 * shortened copy instead of the original. The object half keeps the inputs and the last result: a
 * setter ignores an unchanged value, otherwise it stores it and recomputes through update(), which
 * emits the one signal that the properties share.
 */
#include "app/workspace/line_limited_text.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace velmar::workspace {

QString limitToLines(const QString& text, const QFont& font, double width, int maximumLines) {
    // A width of 0 also means no cut, so an object whose width is not set yet shows its whole
    // text.
    if (maximumLines < 1 || width <= 0) return text;
    QString kept;
    int lines = 0;
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (++lines < maximumLines) {
                kept += paragraph.mid(line.textStart(), line.textLength());
                continue;
            }
            // The last line shown ends in "…" when more follows.
            const bool more = line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
            layout.endLayout();
            // A text that ends exactly on the last allowed line comes back untouched, without an
            // ellipsis.
            if (!more) return text;
            const QFontMetricsF metrics(font);
            QString last = paragraph.mid(line.textStart(), line.textLength());
            while (last.endsWith(u' ')) last.chop(1);
            if (metrics.horizontalAdvance(last + u'…') <= width) return kept + last + u'…';
            // Eliding the last line alone could return it whole when it just fits, so the text
            // after it is joined on to give elidedText something to cut. Spaces replace the
            // newlines to keep it on one line.
            QString rest = paragraph.mid(line.textStart());
            for (qsizetype q = p + 1; q < paragraphs.size(); ++q) rest += u' ' + paragraphs[q];
            return kept + metrics.elidedText(rest, Qt::ElideRight, width);
        }
        layout.endLayout();
        if (p + 1 < paragraphs.size()) kept += u'\n';
    }
    // Everything fitted, so `kept` is dropped.
    return text;
}

void LineLimitedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void LineLimitedText::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    update();
}

void LineLimitedText::setWidth(double width) {
    if (width == width_) return;
    width_ = width;
    update();
}

void LineLimitedText::setMaximumLines(int lines) {
    if (lines == maximumLines_) return;
    maximumLines_ = lines;
    update();
}

void LineLimitedText::update() {
    shown_ = limitToLines(text_, font_, width_, maximumLines_);
    emit changed();
}

}  // namespace velmar::workspace
