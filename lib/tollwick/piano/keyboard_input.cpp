// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/keyboard_input.h"

#include "tollwick/piano/piano.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace tollwick::piano {

QString keyName(int qtKey) {
    return QKeySequence(qtKey).toString();
}

KeyboardInput::KeyboardInput(PianoKeyboard* keyboard, QWidget* window)
    : QObject(keyboard), keyboard(keyboard), window(window) {}

bool KeyboardInput::eventFilter(QObject* watched, QEvent* event) {
    if (window == nullptr || watched != window) {
        // Typing into a pop-up plays nothing, but the release of a key held before it opened
        // ends that key's note (KeyUp of a key that is not held does nothing).
        if (event->type() == QEvent::KeyRelease && inPopupOfWindow(watched)) {
            keyUp(static_cast<const QKeyEvent&>(*event));
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        keyDown(static_cast<const QKeyEvent&>(*event));
        break;
    case QEvent::KeyRelease:
        keyUp(static_cast<const QKeyEvent&>(*event));
        break;
    case QEvent::WindowDeactivate:
        // The key-ups of held keys will go to another window.
        keyboard->ReleaseHeldKeys();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardInput::keyUp(const QKeyEvent& event) {
    // A held key's repeats arrive as release-press pairs; the key is still down.
    if (!event.isAutoRepeat()) {
        keyboard->KeyUp(keyName(event.key()));
    }
}

bool KeyboardInput::inPopupOfWindow(QObject* watched) const {
    if (window == nullptr || !watched->isWidgetType()) {
        return false;
    }
    const QWidget* top = static_cast<QWidget*>(watched)->window();
    if (top == window || top->windowType() != Qt::Popup) {
        return false;
    }
    for (const QWidget* w = top->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

void KeyboardInput::keyDown(const QKeyEvent& event) {
    if (event.isAutoRepeat()) {
        return;
    }
    keyboard->KeyDown(keyName(event.key()));
    for (char32_t ch : event.text().toUcs4()) {
        keyboard->TypedCharacter(ch);
    }
}

} // namespace tollwick::piano
