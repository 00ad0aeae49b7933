#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace quil::test {

// Acts on the next modal dialog of class View once its modal loop runs, as an operator
// would: `act` gets the dialog and taps its buttons. Deleting the returned watcher stops
// waiting.
template <class View>
QPointer<QTimer> onNextModal(std::function<void(View &)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        if (auto *view = qobject_cast<View *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*view);
        }
    });
    poll->start();
    return poll;
}

} // namespace quil::test
