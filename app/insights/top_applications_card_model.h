#pragma once

#include <cstdint>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace velmar::insights {

// The badge of a row without an icon: accent, ink, orange, blue by position modulo 4.
QColor applicationBadgeColor(int position);
// The name's first character, upper-cased by the full Unicode rules ("č…" → "Č").
QString applicationInitial(const QString& name);
// "12 345 slov": "cs_CZ" digit groups, one suffix for every count.
QString applicationWordsText(int64_t words);

// The top applications card's rows from the figures' list of {name, bundleID, words} maps,
// most words first; each row adds position, initial, badgeColor, wordsText and divider.
class TopApplicationsCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList applications READ applications WRITE setApplications NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit TopApplicationsCardModel(QObject* parent = nullptr);

    QVariantList applications() const { return applications_; }
    void setApplications(const QVariantList& applications);
    QVariantList rows() const;

signals:
    void changed();

private:
    QVariantList applications_;
};

}  // namespace velmar::insights
