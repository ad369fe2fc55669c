#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmar {

// A profile photo: loaded only from an "https:" address and at most `maxBytes` long, drawn
// scaled to fill the item and clipped to its inscribed circle. Clear while loading and after a
// failure, so what lies below shows through.
class AvatarPhoto : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;

    // Where the load stands: none asked for (no address, or one refused), under way, shown, or
    // failed (the network, the cap, or no picture in what came).
    enum class Status { none, loading, ready, failed };
    Q_ENUM(Status)

    explicit AvatarPhoto(QQuickItem* parent = nullptr);
    ~AvatarPhoto() override;

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    bool loaded() const { return !image_.isNull(); }
    Status status() const { return status_; }
    // Sets the picture as a finished load would (what the network hands over).
    void setImage(const QImage& image);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void loadedChanged();
    void statusChanged();

private:
    void finish(QNetworkReply* reply);
    void setStatus(Status status);

    QUrl source_;
    QImage image_;
    Status status_ = Status::none;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

// Whether a download may go on: within the cap, by what arrived and what the server announced.
bool avatarDownloadWithinCap(qint64 received, qint64 announced, qint64 cap = AvatarPhoto::maxBytes);

}  // namespace velmar
