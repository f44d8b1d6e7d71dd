/*
 * Polls the condition against a steady-clock deadline, pumping Qt events between checks only on
 * the application's thread.
 */
#include "support/Wait.h"

#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

namespace qztest {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (pred())
            return true;
        // With a zero bound, pred gets two checks and no events run.
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr && QThread::currentThread() == app->thread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Without a running event loop, processEvents skips deleteLater deletions, so they are
            // dispatched here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace qztest
