#pragma once

#include <cstdint>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace velmar::insights {

// What the books card shows for a total of dictated words and its view state (the book picked,
// the row under the pointer). Every read recomputes from the three inputs; nothing is kept.
class BooksCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double totalWords READ totalWords WRITE setTotalWords NOTIFY changed)
    // -1: none.
    Q_PROPERTY(int selectedBook READ selectedBook WRITE setSelectedBook NOTIFY changed)
    Q_PROPERTY(int hoveredBook READ hoveredBook WRITE setHoveredBook NOTIFY changed)

    Q_PROPERTY(int currentBook READ currentBook NOTIFY changed)
    Q_PROPERTY(int shownBook READ shownBook NOTIFY changed)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY changed)
    // Empty while no book is finished.
    Q_PROPERTY(QString finishedText READ finishedText NOTIFY changed)
    Q_PROPERTY(QString figureText READ figureText NOTIFY changed)
    Q_PROPERTY(QString shownBookLine READ shownBookLine NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString bookWordsText READ bookWordsText NOTIFY changed)
    // One map per book, in table order; see rows().
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(int bookCount READ bookCount CONSTANT)

public:
    explicit BooksCardModel(QObject* parent = nullptr);

    double totalWords() const { return totalWords_; }
    void setTotalWords(double words);
    int selectedBook() const { return selectedBook_; }
    void setSelectedBook(int index);
    int hoveredBook() const { return hoveredBook_; }
    void setHoveredBook(int index);

    int currentBook() const;
    int shownBook() const;
    int finishedCount() const;
    QString finishedText() const;
    QString figureText() const;
    QString shownBookLine() const;
    double progress() const;
    QString totalText() const;
    QString bookWordsText() const;
    // index, name, shortName, finished, current, selected, hovered, progress, titleStrong,
    // titleColor, subtitle, subtitleKind ("done", "ratio", "remaining"), subtitleSize,
    // subtitleStrong, subtitleColor, background, opacity, scale, helpText, accessibleName.
    QVariantList rows() const;
    QString note() const;
    int bookCount() const;

    // The progress bar's fill for a bar of that width at that progress (the bar animates it).
    Q_INVOKABLE double fillWidth(double barWidth, double progress) const;

signals:
    void changed();

private:
    int64_t total() const;

    double totalWords_ = 0;
    int selectedBook_ = -1;
    int hoveredBook_ = -1;
};

// The drawing rules of the book spines and the shelf illustration (BookShelf in QML).
class BookShelf : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QColor tint(int index) const;
    // The veiled share of a spine's height; undefined or null progress: none.
    Q_INVOKABLE double veil(const QVariant& progress) const;
    Q_INVOKABLE double spineHeight(int index) const;
    Q_INVOKABLE double spineWidth(int index, int activeIndex) const;
    Q_INVOKABLE double spineOpacity(int index, int activeIndex) const;
};

}  // namespace velmar::insights
