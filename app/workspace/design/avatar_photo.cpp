/*
 * Loads one profile photo over the network and paints it as a circle. A new source drops the old
 * request and picture, then starts a request only if the address passes the check. The reply ends
 * in finish(), which hands a decoded picture to setImage() or marks a failure. The size cap is
 * applied both during the download and when the bytes are read.
 */
#include "app/workspace/design/avatar_photo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include "app/workspace/design/design_qml_objects.h"

namespace velmar {

bool avatarDownloadWithinCap(qint64 received, qint64 announced, qint64 cap) {
    return received <= cap && announced <= cap;
}

AvatarPhoto::AvatarPhoto(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

AvatarPhoto::~AvatarPhoto() {
    if (reply_) reply_->abort();
}

void AvatarPhoto::setSource(const QUrl& source) {
    // Setting the same address again does nothing, so it does not retry a failed load.
    if (source == source_) return;
    source_ = source;
    if (reply_) {
        reply_->abort();
        reply_ = nullptr;
    }
    // Must come before the loading status, because setImage() with an empty picture sets the
    // status to none.
    setImage({});
    emit sourceChanged();
    const QUrl safe = safeAvatarPhoto(source.toString());
    if (safe.isEmpty()) return;
    setStatus(Status::loading);
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(safe);
    // A redirect may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // A length the server did not announce arrives as -1 and passes, so then only the received
        // count can stop the download.
        if (!avatarDownloadWithinCap(received, total)) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void AvatarPhoto::finish(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) return;
    reply_ = nullptr;
    // One byte past the cap is enough to tell that the body is too long: 2097153 bytes fail the
    // size check below.
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->read(maxBytes + 1) : QByteArray();
    const QImage image = bytes.size() <= maxBytes ? QImage::fromData(bytes) : QImage();
    if (image.isNull()) {
        setStatus(Status::failed);
        return;
    }
    setImage(image);
}

void AvatarPhoto::setImage(const QImage& image) {
    const bool was = loaded();
    image_ = image;
    update();
    if (was != loaded()) emit loadedChanged();
    setStatus(loaded() ? Status::ready : Status::none);
}

void AvatarPhoto::setStatus(Status status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void AvatarPhoto::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QRectF box(0, 0, width(), height());
    // Scaled to fill: the shorter side fits, the longer is cropped around the centre.
    const double scale = std::max(box.width() / image_.width(), box.height() / image_.height());
    // A 200x100 picture in a 50x50 item gets scale 0.5 and is drawn 100x50 from x = -25, so 25 is
    // cut off on each side.
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, image_);
}

}  // namespace velmar
