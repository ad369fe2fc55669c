#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace velmar::workspace {

// Extra space between the lines of a TextEdit's document, which QML's TextEdit cannot set
// itself. Set once on every block; blocks typed or pasted later inherit it.
class TextLineSpacing : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

signals:
    void documentChanged();
    void spacingChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QPointer<QTextDocument> text_;
    double spacing_ = 0;
    bool applying_ = false;
};

}  // namespace velmar::workspace
