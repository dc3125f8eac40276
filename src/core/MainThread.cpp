/*
 * Takes the application object's thread as the main one. A posted call is queued even when it
 * comes from that thread, so it never runs inside postToMain().
 */
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace velmora {

void postToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace velmora
