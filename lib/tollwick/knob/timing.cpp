// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/timing.h"

#include <QTimer>

namespace tollwick::knob {
namespace {

// Supplies the real clock and timer behind the replaceable interfaces: Start stores the callback
// and restarts a single-shot QTimer, whose timeout runs it.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        timer.setSingleShot(true);
        // The timer is also the context object, so the connection, whose lambda captures this,
        // ends with it.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            if (onFire) {
                onFire();
            }
        });
    }

    void Start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        onFire = std::move(fire);
        timer.start(delay);
    }
    void Stop() override { timer.stop(); }

private:
    QTimer timer;
    std::function<void()> onFire;
};

} // namespace

Clock SteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

std::unique_ptr<OneShotTimer> NewQtOneShotTimer() {
    return std::make_unique<QtOneShotTimer>();
}

} // namespace tollwick::knob
