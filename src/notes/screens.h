#pragma once

#include "notes/screen_rect.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

class QScreen;
class QWidget;

// One display as the placement rules see it: its key and its whole and visible areas, y up.
struct ScreenInfo {
    QString key;
    ScreenRect frame;
    ScreenRect visibleFrame;
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The displays, primary first, and the news that their arrangement changed.
class ScreenProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<ScreenInfo> screens() const = 0;
    // The display holding the focused window, else the primary one.
    virtual std::optional<ScreenInfo> mainScreen() const;
    // The display a window is on: here the one with the largest share of its frame.
    virtual std::optional<ScreenInfo> screenOfWindow(const QWidget* window) const;
    // y-up rectangles to Qt's y-down global coordinates and back.
    virtual QRect toQt(const ScreenRect& r) const;
    virtual ScreenRect fromQt(const QRect& r) const;
    // Height reference of the conversion: the bottom edge of the primary display in Qt coordinates.
    virtual double flipReference() const = 0;

Q_SIGNALS:
    void screensChanged();
};

// The process-wide provider: Qt's screens unless a test installed another.
ScreenProvider& screenProvider();
void setScreenProvider(ScreenProvider* provider); // nullptr restores Qt's

// The display key of a Qt screen: a UUID derived from its EDID identity, else "id" + connector name,
// else "main".
QString displayKeyFor(const QScreen* screen);
QString displayKeyFrom(const QString& manufacturer, const QString& model, const QString& serial,
                       const QString& connector);

// What a display says about itself.
struct DisplayIdentity {
    QString manufacturer, model, serial, connector;
};
// The keys of the displays connected together, in their order. Two identical monitors (same
// manufacturer and model, no serial) would share a key, so a note homed on one would come back on
// the other: displays whose identity another one shares are keyed by their connector instead.
QStringList displayKeysFrom(const QList<DisplayIdentity>& displays);

// Qt's screens.
class QtScreenProvider : public ScreenProvider {
    Q_OBJECT
public:
    explicit QtScreenProvider(QObject* parent = nullptr);
    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    // The screen Qt assigned to the window.
    std::optional<ScreenInfo> screenOfWindow(const QWidget* window) const override;
    double flipReference() const override;
};
