#include "app/settings/hotkey_tiles_model.h"

#include <QVariantMap>

#include "app/settings/hotkey_tiles.h"

namespace velmar {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

void HotkeyTilesModel::setChoice(const QString& choice) {
    if (choice == choice_) return;
    choice_ = choice;
    emit choiceChanged();
}

QVariantList HotkeyTilesModel::tiles() const {
    const std::optional<HotkeyChoice> current = fromRaw<HotkeyChoice>(choice_.toStdString());
    QVariantList tiles;
    for (const HotkeyTile& tile : hotkeyTiles(current)) {
        tiles.append(QVariantMap{{"choice", text(rawValue(tile.choice))},
                                 {"keyCaps", text(tile.keyCaps)},
                                 {"title", text(tile.tileTitle)},
                                 {"caption", text(tile.caption)},
                                 {"recommended", tile.recommended},
                                 {"accessibleName", text(tile.accessibilityLabel)},
                                 {"selected", current == tile.choice}});
    }
    return tiles;
}

QString HotkeyTilesModel::hint() const {
    return text(hotkeyHint());
}

}  // namespace velmar
