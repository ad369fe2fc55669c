/*
 * Keeps the line distance of a text document at the chosen spacing. A new document, a new spacing
 * and each change of the contents all lead to apply(), which looks for a block that differs and
 * formats the whole document only if it finds one.
 */
#include "app/workspace/text_line_spacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace velmar::workspace {

void TextLineSpacing::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
    // Without this, edits in the former document would still trigger apply() on the new one.
    if (text_) disconnect(text_, nullptr, this, nullptr);
    document_ = document;
    text_ = document ? document->textDocument() : nullptr;
    if (text_) connect(text_, &QTextDocument::contentsChanged, this, &TextLineSpacing::apply);
    emit documentChanged();
    apply();
}

void TextLineSpacing::setSpacing(double spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    apply();
}

void TextLineSpacing::apply() {
    if (!text_ || applying_) return;
    bool missing = false;
    for (QTextBlock block = text_->begin(); block.isValid() && !missing; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        missing = format.lineHeightType() != QTextBlockFormat::LineDistanceHeight || format.lineHeight() != spacing_;
    }
    if (!missing) return;
    // The formatting changes the contents too and calls back into apply(); the flag ends that call
    // at once.
    applying_ = true;
    QTextBlockFormat format;
    format.setLineHeight(spacing_, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(text_);
    // Part of the edit that brought the text, not an undo step of its own.
    cursor.joinPreviousEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
    applying_ = false;
}

}  // namespace velmar::workspace
