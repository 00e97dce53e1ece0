#pragma once

#include "core/clock.h"
#include "net/service_reply.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>

// What the social windows need of the outside world: the messenger service and the time. Tests
// point them at their fake server and clock.
struct SocialServices {
    ServiceEndpoint vesk;
    Clock* clock = nullptr;
    double now() const { return clock->now(); }
    static SocialServices standard();
};
SocialServices& socialServices();

// Runs `work` on the main thread with the owner, unless the owner is gone by then. Callable from the
// network thread: the owner is only looked at on the main thread.
template <class T>
void onMainWith(const QPointer<T>& owner, std::function<void(T*)> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, work = std::move(work)] {
            if (T* o = owner.data()) work(o);
        },
        Qt::QueuedConnection);
}
