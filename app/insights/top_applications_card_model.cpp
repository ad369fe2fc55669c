/*
 * Derives the card's display rows from a plain list of application maps. The model stores only the
 * list it was given; rows() builds the result on every read, and one changed signal covers both
 * properties.
 */
#include "app/insights/top_applications_card_model.h"

#include <QVariantMap>

#include "app/workspace/design/palette.h"
#include "app/workspace/rules/dashboard_stats_rules.h"
#include "platform/text/text.h"

namespace velmar::insights {

QColor applicationBadgeColor(int position) {
    // The second modulo keeps negative positions in range: -1 % 4 is -1 in C++, and (-1 + 4) % 4
    // gives 3.
    switch (((position % 4) + 4) % 4) {
    case 0: return Palette::accent();
    case 1: return Palette::ink();
    case 2: return QColor(0xff, 0x95, 0x00, qRound(0.75 * 255));  // the system orange
    default: return QColor(0x00, 0x7a, 0xff, qRound(0.65 * 255));  // the system blue
    }
}

QString applicationInitial(const QString& name) {
    // Cut first, then upper-case: "ßeta" gives "ß" and then "SS", while the other order would
    // leave a single "S".
    const std::string first = platform::text::firstGrapheme(name.toStdString());
    return QString::fromStdString(platform::text::uppercased(first));
}

QString applicationWordsText(int64_t words) {
    return workspace::czechInteger(words) + QStringLiteral(" ") + workspace::czechForm(words, "slovo", "slova", "slov");
}

TopApplicationsCardModel::TopApplicationsCardModel(QObject* parent) : QObject(parent) {}

void TopApplicationsCardModel::setApplications(const QVariantList& applications) {
    if (applications == applications_) return;
    applications_ = applications;
    emit changed();
}

QVariantList TopApplicationsCardModel::rows() const {
    QVariantList rows;
    const int count = static_cast<int>(applications_.size());
    for (int position = 0; position < count; ++position) {
        // toMap() yields a copy, so the added keys never reach applications_, and keys not touched
        // here, such as bundleID, pass through.
        QVariantMap row = applications_[position].toMap();
        const QString name = row.value("name").toString();
        row["position"] = position;
        row["initial"] = applicationInitial(name);
        row["badgeColor"] = applicationBadgeColor(position);
        row["wordsText"] = applicationWordsText(row.value("words").toLongLong());
        row["divider"] = position + 1 < count;
        rows.append(row);
    }
    return rows;
}

}  // namespace velmar::insights
