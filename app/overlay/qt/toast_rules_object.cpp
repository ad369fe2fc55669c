/*
 * Makes the toast rules callable from QML as a singleton. The object keeps no state: a call
 * unpacks QML's loosely typed values, asks the plain rule function and returns a number, a point,
 * a text or a map. Most of the care goes into absent values, which arrive as null or invalid
 * variants and leave as nullopt.
 */
#include "app/overlay/qt/toast_rules_object.h"

#include <QQmlEngine>

#include "app/overlay/model/overlay_types.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/toast_rules.h"

namespace velmar::overlay {

namespace {

// Both checks are needed: null does not convert at all, while a string does convert but may turn
// out as an invalid date.
std::optional<std::chrono::system_clock::time_point> date(const QVariant& value) {
    if (!value.canConvert<QDateTime>()) return std::nullopt;
    const QDateTime dateTime = value.toDateTime();
    if (!dateTime.isValid()) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(dateTime.toMSecsSinceEpoch()));
}

}  // namespace

QVariantMap ToastRulesObject::sizes(bool compact) const {
    const ToastSizes s = toastSizes(compact);
    return {{"tileSide", s.tileSide},
            {"emojiSize", s.emojiSize},
            {"tileRadius", s.tileRadius},
            {"titleSize", s.titleSize},
            {"titleLineLimit", s.titleLineLimit}};
}

double ToastRulesObject::trailingPadding(bool hasPrimary) const { return toastTrailingPadding(hasPrimary); }

QVariantMap ToastRulesObject::rowLayout(double width, bool compact, QSizeF column, const QVariant& secondary,
                                        const QVariant& primary, bool pillsBelow) const {
    // A pill that is not there has to reach the layout as nullopt, not as a size of 0 by 0, which
    // would still count as a pill.
    const auto size = [](const QVariant& value) -> std::optional<QSizeF> {
        if (!value.isValid() || value.isNull() || !value.canConvert<QSizeF>()) return std::nullopt;
        return value.toSizeF();
    };
    const ToastRowLayout l = toastRowLayout({width, compact, column, size(secondary), size(primary)}, pillsBelow);
    // Flattened to plain numbers, which QML binds one by one. The column alone also reports a
    // width; the tile and the pills are only placed.
    return {{"tileX", l.tile.x()},           {"tileY", l.tile.y()},
            {"columnX", l.column.x()},       {"columnY", l.column.y()},
            {"columnWidth", l.column.width()}, {"secondaryX", l.secondary.x()},
            {"secondaryY", l.secondary.y()}, {"primaryX", l.primary.x()},
            {"primaryY", l.primary.y()},     {"naturalWidth", l.natural.width()},
            {"naturalHeight", l.natural.height()}};
}

double ToastRulesObject::hostWidth(bool compact, double naturalWidth) const {
    // The rule gives a width only where it is fixed; otherwise the toast is as wide as its
    // content.
    return toastHostWidth(compact).value_or(naturalWidth);
}

QPointF ToastRulesObject::closeShift(bool insideBody) const { return toastCloseShift(insideBody); }

QVariantMap ToastRulesObject::pillLook(bool filled, bool hovered) const {
    const ToastPillLook l = toastPillLook(filled, hovered);
    // The last two entries are constants and stay the same for every combination of flags; they
    // travel along so that QML finds the whole look in one place.
    return {{"leading", l.leading},         {"trailing", l.trailing},       {"vertical", l.vertical},
            {"spacing", l.spacing},         {"fillOpacity", l.fillOpacity}, {"chevron", l.chevron},
            {"darkText", l.darkText},       {"textSize", kToastPillTextSize},
            {"chevronSize", kToastPillChevronSize}};
}

double ToastRulesObject::buttonWash(bool hovered) const { return toastButtonWash(hovered); }

double ToastRulesObject::buttonLift(bool hovered, bool pressed) const { return toastButtonLift(hovered, pressed); }

double ToastRulesObject::buttonScale(bool pressed) const { return toastButtonScale(pressed); }

// Uses the same conversion as countdownFraction, so the two cannot disagree on whether there is an
// end.
bool ToastRulesObject::counting(const QVariant& end) const { return date(end).has_value(); }

double ToastRulesObject::countdownFraction(const QVariant& end, const QDateTime& now, double frozen,
                                           double life) const {
    // Unlike the end, the current time has no absent case, so it is converted directly and has to
    // be a valid date.
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    return toastCountdownFraction(date(end), at, frozen, life);
}

QString ToastRulesObject::roundedRectPath(double x, double y, double width, double height, double radius) const {
    return roundedRectSvgPath(QRectF(x, y, width, height), radius);
}

QString ToastRulesObject::accessibleName(const QVariant& toast) const {
    // Without this check value() would return a default toast for null, and its name would be read
    // out.
    if (!toast.canConvert<OverlayToast>()) return {};
    return toastAccessibleName(toast.value<OverlayToast>());
}

void registerToastTypes() {
    // Has to be registered before QML that uses it is loaded. Each engine gets and owns an
    // instance of its own, which makes no difference as the object is stateless.
    qmlRegisterSingletonType<ToastRulesObject>(kNativeUri, 1, 0, "ToastRules",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new ToastRulesObject; });
}

}  // namespace velmar::overlay
