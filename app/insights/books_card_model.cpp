/*
 * Turns a word total, a picked book and a hovered book into the texts, numbers and colours of a
 * card that QML can bind to. A setter stores its input and emits one shared signal; the getters
 * then work their values out again through the book functions, so no derived value can go stale.
 * The shown book, which is the picked one or else the current one, decides the headline figure,
 * the bar and the book length, while the rows also depend on the current and hovered books. The
 * shelf class at the end adapts the drawing functions for QML.
 */
#include "app/insights/books_card_model.h"

#include <cmath>

#include <QVariantMap>

#include "app/workspace/design/palette.h"
#include "app/insights/book_equivalents.h"
#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::insights {

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

bool isBook(int index) { return index >= 0 && index < kBookCount; }

}  // namespace

BooksCardModel::BooksCardModel(QObject* parent) : QObject(parent) {}

void BooksCardModel::setTotalWords(double words) {
    // An unchanged value emits nothing, so bindings don't run again for it. The comparison is on
    // the raw double: 5.2 after 5 still emits, though both round to 5 words.
    if (words == totalWords_) return;
    totalWords_ = words;
    emit changed();
}

void BooksCardModel::setSelectedBook(int index) {
    // Folded to -1 before the comparison, so an index of 7 clears the pick, and emits nothing when
    // there was none.
    if (!isBook(index)) index = -1;
    if (index == selectedBook_) return;
    selectedBook_ = index;
    emit changed();
}

void BooksCardModel::setHoveredBook(int index) {
    if (!isBook(index)) index = -1;
    if (index == hoveredBook_) return;
    hoveredBook_ = index;
    emit changed();
}

// The input is a double, but the texts and thresholds use this rounded count: 16533.5 already
// finishes the first book.
int64_t BooksCardModel::total() const { return static_cast<int64_t>(std::llround(totalWords_)); }

int BooksCardModel::currentBook() const { return currentBookIndex(total()); }

// Always a valid table index, which the lookups below rely on: the setter admits only book indices
// or -1, and currentBookIndex() stays within the table.
int BooksCardModel::shownBook() const { return selectedBook_ >= 0 ? selectedBook_ : currentBook(); }

int BooksCardModel::finishedCount() const { return finishedBookCount(total()); }

QString BooksCardModel::finishedText() const {
    const int count = finishedCount();
    return count >= 1 ? finishedBooksText(count) : QString();
}

QString BooksCardModel::figureText() const { return BookEquivalent::all()[shownBook()].ratioText(total()); }

QString BooksCardModel::shownBookLine() const {
    return QStringLiteral("délky knihy ") + BookEquivalent::all()[shownBook()].shortName;
}

double BooksCardModel::progress() const { return BookEquivalent::all()[shownBook()].progress(total()); }

QString BooksCardModel::totalText() const { return groupedNumber(total()) + QStringLiteral(" slov celkem"); }

QString BooksCardModel::bookWordsText() const {
    return QStringLiteral("≈ ") + groupedNumber(BookEquivalent::all()[shownBook()].words) + QStringLiteral(" slov / kniha");
}

QVariantList BooksCardModel::rows() const {
    const int64_t words = total();
    const int current = currentBook();
    const int shown = shownBook();
    QVariantList rows;
    for (int i = 0; i < kBookCount; ++i) {
        const BookEquivalent& book = BookEquivalent::all()[i];
        const bool finished = book.finished(words);
        const bool isCurrent = i == current;
        const bool hovered = i == hoveredBook_;
        QVariantMap row;
        row["index"] = i;
        row["name"] = book.name;
        row["shortName"] = book.shortName;
        row["finished"] = finished;
        row["current"] = isCurrent;
        row["selected"] = i == shown;
        row["hovered"] = hovered;
        row["progress"] = book.progress(words);
        // Weight and colour follow different conditions: a picked book that is neither finished
        // nor current is bold but muted, and a finished one that isn't shown is ink but not bold.
        row["titleStrong"] = i == shown || isCurrent;
        row["titleColor"] = finished || isCurrent ? Palette::ink() : Palette::muted();
        // Tested before isCurrent, because at 481103 words the last book is both and must read as
        // done.
        if (finished) {
            row["subtitleKind"] = QStringLiteral("done");
            row["subtitle"] = QStringLiteral("Splněno");
            row["subtitleSize"] = 10;
            row["subtitleStrong"] = true;
            row["subtitleColor"] = Palette::ink();
        } else if (isCurrent) {
            // The current book keeps its own share here even while another book is picked.
            row["subtitleKind"] = QStringLiteral("ratio");
            row["subtitle"] = book.ratioText(words);
            row["subtitleSize"] = 11;  // 10.5 in whole pixels
            row["subtitleStrong"] = true;
            row["subtitleColor"] = Palette::ink();
        } else {
            row["subtitleKind"] = QStringLiteral("remaining");
            // An unfinished book is longer than the total, so at least 1 word remains and the
            // difference can't be negative.
            row["subtitle"] = QStringLiteral("zbývá ") + groupedNumber(book.words - words) + QStringLiteral(" ") +
                              workspace::czechForm(book.words - words, "slovo", "slova", "slov");
            row["subtitleSize"] = 10;
            row["subtitleStrong"] = false;
            row["subtitleColor"] = Palette::muted();
        }
        // The grey hover fill is for unfinished rows; a finished one stays mint.
        row["background"] = finished ? withAlpha(Palette::mint(), 0.45)
                                     : hovered ? withAlpha(Palette::mist(), 0.70) : QColor(Qt::transparent);
        row["opacity"] = finished || isCurrent ? 1.0 : 0.75;
        row["scale"] = hovered ? 1.02 : 1.0;
        // Tooltip and accessible name differ only for a finished book: a dash in one, a comma in
        // the other.
        row["helpText"] = finished ? book.name + QStringLiteral(" — splněno") : QStringLiteral("Srovnat s knihou ") + book.name;
        row["accessibleName"] =
            finished ? book.name + QStringLiteral(", splněno") : QStringLiteral("Srovnat s knihou ") + book.name;
        rows.append(row);
    }
    return rows;
}

QString BooksCardModel::note() const { return booksNote(); }

int BooksCardModel::bookCount() const { return kBookCount; }

double BooksCardModel::fillWidth(double barWidth, double progress) const {
    return progressFillWidth(barWidth, progress);
}

QColor BookShelf::tint(int index) const { return spineTint(index); }

double BookShelf::veil(const QVariant& progress) const {
    if (!progress.isValid() || progress.isNull()) return spineVeil(std::nullopt);
    return spineVeil(progress.toDouble());
}

double BookShelf::spineHeight(int index) const { return illustrationSpineHeight(index); }

double BookShelf::spineWidth(int index, int activeIndex) const { return illustrationSpineWidth(index, activeIndex); }

double BookShelf::spineOpacity(int index, int activeIndex) const {
    return illustrationSpineOpacity(index, activeIndex);
}

}  // namespace velmar::insights
