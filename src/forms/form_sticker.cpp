#include "forms/form_sticker.h"

#include "core/palette.h"

#include <QUuid>

NoteInit formStickerInit(NoteHost* host, int paletteIndex, const ScreenRect& frame) {
    NoteInit init;
    init.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    init.fields.color = PALETTE[paletteIndex].color;
    init.frame = frame;
    init.fields.fontSize = 12;
    init.app = host;
    return init;
}

NoteInit centredFormStickerInit(NoteHost* host, int paletteIndex, const std::optional<ScreenRect>& visible,
                                ScreenSize size) {
    const ScreenRect v = visible.value_or(ScreenRect{0, 0, 0, 0});
    return formStickerInit(
        host, paletteIndex,
        {v.x + v.width / 2 - size.width / 2, v.y + v.height / 2 - size.height / 2, size.width, size.height});
}
