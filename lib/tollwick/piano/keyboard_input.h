// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a window's key events into a piano keyboard's key handlers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace tollwick::piano {

class PianoKeyboard;

// The application's event filter for one window: the presses of the window and of its own
// dialogs (a dialog that is not modal leaves the piano playable) feed KeyDown (Page Down and Page
// Up shift the octave), their releases KeyUp, and the window's deactivation ReleaseHeldKeys. A
// release that reaches one of the window's pop-ups also feeds KeyUp: a key held while a pop-up
// opened would otherwise keep its note sounding. Auto-repeated presses and releases are ignored.
// Event thread.
class KeyboardInput final : public QObject {
public:
    // Feeds keyboard, which also owns this filter, from window's events.
    KeyboardInput(PianoKeyboard* keyboard, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keyDown(const QKeyEvent& event);
    void keyUp(const QKeyEvent& event);
    // The top-level widget of the window's own that `watched` is, or null.
    const QWidget* ownedTopLevel(QObject* watched) const;

    PianoKeyboard* keyboard;
    QPointer<QWidget> window;
};

} // namespace tollwick::piano
