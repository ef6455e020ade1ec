// Turns a window's key events into a piano keyboard's key handlers.
#pragma once

#include <QObject>

class QKeyEvent;

namespace tollwick::piano {

class PianoKeyboard;

// Qt's name of a key code, "Q" for Qt::Key_Q; empty for unnamed keys. Any thread.
QString keyName(int qtKey);

// An event filter for a window: presses feed TypedKey and TypedRune, releases KeyUp, and a
// deactivation ReleaseHeldKeys. Auto-repeated presses and releases are ignored. Event thread.
class KeyboardInput final : public QObject {
public:
    // Feeds keyboard, which also owns this filter.
    explicit KeyboardInput(PianoKeyboard* keyboard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keyDown(const QKeyEvent& event);

    PianoKeyboard* keyboard;
};

} // namespace tollwick::piano
