#pragma once

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace velmar::overlay {

// The nook's rules for QML ("NookRules"): each forwards to the pure function of the same purpose.
class NookRulesObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // {width, outerMargin, iconRowHeight, spacerMinimum, contentRowHeight, contentMargin, paneWidth,
    //  rightPaneWidth, dividerSideMargin, dividerVerticalMargin}
    Q_INVOKABLE QVariantMap geometry(double notchWidth, double topHeight) const;
    // {symbol, lit, help} of "screenshot", "timer", "mirror", "awake" or "settings"; empty for others.
    Q_INVOKABLE QVariantMap icon(const QString& kind, bool nookTimer, bool mirrorOpen, bool awakeActive) const;
    Q_INVOKABLE QString playerName(const QString& app) const;
    // {symbol, help, command} of "previous", "playPause" or "next"; empty for others.
    Q_INVOKABLE QVariantMap transport(const QString& button, bool playing) const;
    Q_INVOKABLE double coverNoteSize(double coverSize) const;
    // {content: "none" | "spinner" | "preview" | "notice", notice}
    Q_INVOKABLE QVariantMap mirrorTile(const QString& phase) const;
    // [{id, title}] of the keep-awake durations, in their order.
    Q_INVOKABLE QVariantList awakeDurations() const;
};

// An image read from a property of a source object, drawn to fill the item's rounded rectangle:
// scaled to cover it and cropped, never letter-boxed. Redrawn when the source notifies.
class FilledImageItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The source has an image to draw.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    double radius() const { return radius_; }
    void setRadius(double radius);
    bool hasImage() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();
    void imageChanged();

protected:
    FilledImageItem(const char* imageProperty, QQuickItem* parent);
    QObject* source() const { return source_; }
    // Follows `source`'s image property (and its going away); returns whether it changed.
    bool setSource(QObject* source);

private slots:
    void reload();

private:
    const char* imageProperty_;
    QPointer<QObject> source_;
    QMetaObject::Connection notify_;
    QMetaObject::Connection destroyed_;
    QImage image_;
    double radius_ = 0;
};

// The camera mirror's live picture ("CameraPreview"): its `frame`, filling the item.
class CameraPreviewItem : public FilledImageItem {
    Q_OBJECT
    Q_PROPERTY(QObject* mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)

public:
    explicit CameraPreviewItem(QQuickItem* parent = nullptr) : FilledImageItem("frame", parent) {}
    QObject* mirror() const { return source(); }
    void setMirror(QObject* mirror) {
        if (setSource(mirror)) emit mirrorChanged();
    }

signals:
    void mirrorChanged();
};

// The playing track's cover ("CoverArt"): now playing's `artwork`, filling the item.
class CoverArtItem : public FilledImageItem {
    Q_OBJECT
    Q_PROPERTY(QObject* now READ now WRITE setNow NOTIFY nowChanged)

public:
    explicit CoverArtItem(QQuickItem* parent = nullptr) : FilledImageItem("artwork", parent) {}
    QObject* now() const { return source(); }
    void setNow(QObject* now) {
        if (setSource(now)) emit nowChanged();
    }

signals:
    void nowChanged();
};

// A rounded rectangle filled with a linear gradient from its top-left corner to its bottom-right
// one ("DiagonalGradient"). Painted: the software renderer's rectangles take vertical or
// horizontal gradients only.
class DiagonalGradientItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)

public:
    explicit DiagonalGradientItem(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double value);
    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& value);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& value);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    double radius_ = 0;
    QColor startColor_{Qt::white};
    QColor endColor_{Qt::transparent};
};

}  // namespace velmar::overlay
