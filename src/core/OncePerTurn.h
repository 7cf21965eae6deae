#pragma once

#include <QObject>
#include <functional>
#include <utility>

// Runs a function at most once per turn of the event loop, however often it
// is asked for in that turn: for a window that follows a source announcing
// every small change (a draining outbox announces several per update, and
// each look at it reads every entry still waiting).
class OncePerTurn : public QObject {
public:
    OncePerTurn(std::function<void()> run, QObject* parent) : QObject(parent), run_(std::move(run)) {}

    void ask()
    {
        if (due_)
            return;
        due_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                due_ = false;
                run_();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> run_;
    bool due_ = false;
};
