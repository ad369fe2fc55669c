#pragma once

#include <QFont>
#include <QObject>
#include <QString>

namespace velmar::workspace {

// A text cut to its first `maximumLines` lines at `width`, the last one ending in "…" when
// more follows, for a selectable text (TextEdit cannot elide). Unlimited below 1 line.
QString limitToLines(const QString& text, const QFont& font, double width, int maximumLines);

// The same for QML: `shown` follows the inputs.
class LineLimitedText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(int maximumLines READ maximumLines WRITE setMaximumLines NOTIFY changed)
    Q_PROPERTY(QString shown READ shown NOTIFY changed)

public:
    using QObject::QObject;

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    double width() const { return width_; }
    void setWidth(double width);
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);
    QString shown() const { return shown_; }

signals:
    void changed();

private:
    void update();

    QString text_;
    QFont font_;
    double width_ = 0;
    int maximumLines_ = 0;
    QString shown_;
};

}  // namespace velmar::workspace
