#include "support/root_screen.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

QImage grabRootScreen() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn) return {};
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen || screen->root_depth != 24) return {};
    int bpp = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24) bpp = it.data->bits_per_pixel;
    if (bpp != 32) return {};
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    QImage image(w, h, QImage::Format_RGB32);
    // In bands, each well inside the largest request the server takes.
    const int band = 64;
    for (int y = 0; y < h; y += band) {
        const int rows = std::min(band, h - y);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, int16_t(y), uint16_t(w),
                                uint16_t(rows), ~0u),
            nullptr);
        if (!reply) return {};
        const uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        if (length < w * rows * 4) {
            free(reply);
            return {};
        }
        for (int r = 0; r < rows; ++r) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y + r));
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = data + (r * w + x) * 4;
                const quint32 v = lsbFirst ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                           : quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16;
                line[x] = 0xff000000u | v;
            }
        }
        free(reply);
    }
    return image;
}

PaperCheck checkPaper(const QImage& screen, const QRect& area, const QColor& paper, int inset, int tolerance) {
    PaperCheck result;
    const QRect r = area.adjusted(inset, inset, -inset, -inset).intersected(screen.rect());
    if (r.isEmpty()) return result;
    qint64 onPaper = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = screen.pixel(x, y);
            const int dr = std::abs(qRed(px) - paper.red()), dg = std::abs(qGreen(px) - paper.green()),
                      db = std::abs(qBlue(px) - paper.blue());
            if (dr <= tolerance && dg <= tolerance && db <= tolerance)
                ++onPaper;
            else if (dr + dg + db > 200)
                result.hasInk = true;
        }
    result.paperShare = double(onPaper) / (double(r.width()) * r.height());
    return result;
}
