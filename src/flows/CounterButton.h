#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

#include "counter/CounterLaunch.h"

class InterfaceSource;
class MainView;

// The capture counter's two buttons: Launch Shot Counter starts the counter
// server for the phones on the chosen interface and tells its address (alert,
// clipboard, code); Stop Capture Counter ends it and frees its port.
// Needs: the window (status line, address line, the Stop button, the code,
// the clipboard, alerts), the interface list, the server's launch and stop
// (each called off the main thread) and the companion's download site. It
// holds no state of its own: the servers running are the counter's.
class CounterButton {
public:
    struct Needs {
        // The system's list when null.
        const InterfaceSource* interfaces = nullptr;
        std::function<CounterLaunch()> launch;
        std::function<void()> stop;
        QString downloadSite;
    };

    CounterButton(MainView& view, Needs needs);

    QCoro::Task<> start();
    QCoro::Task<> stop();

private:
    MainView& view_;
    Needs needs_;
};
