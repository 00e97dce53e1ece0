#include "notes/screens.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

std::optional<ScreenInfo> ScreenProvider::mainScreen() const {
    const auto all = screens();
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}

std::optional<ScreenInfo> ScreenProvider::screenOfWindow(const QWidget* window) const {
    if (!window) return std::nullopt;
    const QRect g = window->geometry();
    std::optional<ScreenInfo> best;
    qint64 bestArea = 0;
    for (const ScreenInfo& s : screens()) {
        const QRect overlap = toQt(s.frame).intersected(g);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

QRect ScreenProvider::toQt(const ScreenRect& r) const {
    const double ref = flipReference();
    return QRect(int(std::lround(r.x)), int(std::lround(ref - (r.y + r.height))), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

ScreenRect ScreenProvider::fromQt(const QRect& r) const {
    const double ref = flipReference();
    return {double(r.x()), ref - double(r.y() + r.height()), double(r.width()), double(r.height())};
}

QString displayKeyFrom(const QString& manufacturer, const QString& model, const QString& serial,
                       const QString& connector) {
    if (!manufacturer.isEmpty() || !model.isEmpty() || !serial.isEmpty()) {
        static const QUuid ns = QUuid::fromString(QStringLiteral("{6f1c9a52-3b7e-4d0a-9a53-2f0c1e8d7b41}"));
        const QString identity = manufacturer + '\x1f' + model + '\x1f' + serial;
        return QUuid::createUuidV5(ns, identity).toString(QUuid::WithoutBraces).toUpper();
    }
    if (!connector.isEmpty()) return QStringLiteral("id") + connector;
    return QStringLiteral("main");
}

QStringList displayKeysFrom(const QList<DisplayIdentity>& displays) {
    QStringList keys;
    for (const DisplayIdentity& d : displays) {
        const QString own = displayKeyFrom(d.manufacturer, d.model, d.serial, d.connector);
        const bool shared = std::count_if(displays.begin(), displays.end(), [&](const DisplayIdentity& o) {
                                return displayKeyFrom(o.manufacturer, o.model, o.serial, o.connector) == own;
                            }) > 1;
        keys.append(shared ? displayKeyFrom({}, {}, {}, d.connector) : own);
    }
    return keys;
}

QString displayKeyFor(const QScreen* s) {
    if (!s) return QStringLiteral("main");
    const QList<QScreen*> all = QGuiApplication::screens();
    QList<DisplayIdentity> ids;
    for (const QScreen* o : all)
        ids.append({o->manufacturer(), o->model(), o->serialNumber(), o->name()});
    const qsizetype i = all.indexOf(s);
    if (i < 0) return displayKeyFrom(s->manufacturer(), s->model(), s->serialNumber(), s->name());
    return displayKeysFrom(ids).at(i);
}

QtScreenProvider::QtScreenProvider(QObject* parent) : ScreenProvider(parent) {
    // One coalesced notice per change of the arrangement, however many signals Qt sends for it.
    auto* coalesce = new QTimer(this);
    coalesce->setSingleShot(true);
    coalesce->setInterval(0);
    connect(coalesce, &QTimer::timeout, this, &ScreenProvider::screensChanged);
    auto watch = [this, coalesce](QScreen* s) {
        connect(s, &QScreen::geometryChanged, coalesce, qOverload<>(&QTimer::start));
        connect(s, &QScreen::availableGeometryChanged, coalesce, qOverload<>(&QTimer::start));
    };
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, coalesce](QScreen* s) {
        watch(s);
        coalesce->start();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, coalesce, qOverload<>(&QTimer::start));
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, coalesce, qOverload<>(&QTimer::start));
}

double QtScreenProvider::flipReference() const {
    const QScreen* p = QGuiApplication::primaryScreen();
    if (!p) return 0;
    const QRect g = p->geometry();
    return double(g.y() + g.height());
}

QList<ScreenInfo> QtScreenProvider::screens() const {
    QList<ScreenInfo> out;
    QList<QScreen*> all = QGuiApplication::screens();
    if (QScreen* p = QGuiApplication::primaryScreen()) {
        all.removeAll(p);
        all.prepend(p);
    }
    for (QScreen* s : all)
        out.append({displayKeyFor(s), fromQt(s->geometry()), fromQt(s->availableGeometry())});
    return out;
}

std::optional<ScreenInfo> QtScreenProvider::mainScreen() const {
    if (QWindow* w = QGuiApplication::focusWindow()) {
        if (QScreen* s = w->screen())
            return ScreenInfo{displayKeyFor(s), fromQt(s->geometry()), fromQt(s->availableGeometry())};
    }
    return ScreenProvider::mainScreen();
}

std::optional<ScreenInfo> QtScreenProvider::screenOfWindow(const QWidget* window) const {
    const QScreen* own = window ? window->screen() : nullptr;
    if (!own) return std::nullopt;
    for (const ScreenInfo& s : screens())
        if (s.key == displayKeyFor(own) && s.frame == fromQt(own->geometry())) return s;
    return std::nullopt;
}

namespace {
ScreenProvider* g_override = nullptr;
}

ScreenProvider& screenProvider() {
    if (g_override) return *g_override;
    static QtScreenProvider* qtProvider = new QtScreenProvider(qGuiApp);
    return *qtProvider;
}

void setScreenProvider(ScreenProvider* provider) {
    g_override = provider;
}
