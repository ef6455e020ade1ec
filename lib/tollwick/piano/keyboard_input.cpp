#include "tollwick/piano/keyboard_input.h"

#include "tollwick/piano/piano.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace tollwick::piano {

QString keyName(int qtKey) {
    return QKeySequence(qtKey).toString();
}

KeyboardInput::KeyboardInput(PianoKeyboard* keyboard) : QObject(keyboard), keyboard(keyboard) {}

bool KeyboardInput::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        keyDown(static_cast<const QKeyEvent&>(*event));
        break;
    case QEvent::KeyRelease: {
        // A held key's repeats arrive as release-press pairs; the key is still down.
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!key.isAutoRepeat()) {
            keyboard->KeyUp(keyName(key.key()));
        }
        break;
    }
    case QEvent::WindowDeactivate:
        // The key-ups of held keys will go to another window.
        keyboard->ReleaseHeldKeys();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardInput::keyDown(const QKeyEvent& event) {
    if (event.isAutoRepeat()) {
        return;
    }
    keyboard->TypedKey(keyName(event.key()));
    for (char32_t ch : event.text().toUcs4()) {
        keyboard->TypedRune(ch);
    }
}

} // namespace tollwick::piano
