/*
 * Offers the tiles and the hint to QML as properties derived from one stored string. tiles()
 * parses that string and rebuilds the list on each read, so nothing can go stale; choiceChanged
 * tells bindings to read again.
 */
#include "app/settings/hotkey_tiles_model.h"

#include <QVariantMap>

#include "app/settings/hotkey_tiles.h"
#include "app/support/qt_text.h"

namespace velmar {

void HotkeyTilesModel::setChoice(const QString& choice) {
    // An equal value ends here, so writing the same choice twice does not make bindings rebuild
    // the tiles.
    if (choice == choice_) return;
    // Stored before the signal, because a handler may call tiles() at once.
    choice_ = choice;
    emit choiceChanged();
}

QVariantList HotkeyTilesModel::tiles() const {
    // A string that names no choice gives an empty optional, which equals no tile's choice: the
    // offered tiles show and none is selected.
    const std::optional<HotkeyChoice> current = fromRaw<HotkeyChoice>(choice_.toStdString());
    QVariantList tiles;
    for (const HotkeyTile& tile : hotkeyTiles(current)) {
        tiles.append(QVariantMap{{"choice", toQString(rawValue(tile.choice))},
                                 {"keyCaps", toQString(tile.keyCaps)},
                                 {"title", toQString(tile.tileTitle)},
                                 {"caption", toQString(tile.caption)},
                                 {"recommended", tile.recommended},
                                 {"accessibleName", toQString(tile.accessibilityLabel)},
                                 {"selected", current == tile.choice}});
    }
    return tiles;
}

QString HotkeyTilesModel::hint() const {
    return toQString(hotkeyHint());
}

}  // namespace velmar
