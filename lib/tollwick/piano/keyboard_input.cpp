// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/keyboard_input.h"

#include "tollwick/piano/piano.h"

#include <QKeyEvent>

namespace tollwick::piano {

namespace {

// The key's place from its scan code; an event made without one (a test's, or on a system
// whose codes are not a PC's) by the key code, as a US layout places it.
std::optional<KeyPosition> positionOf(const QKeyEvent& event) {
    if (const auto p = PositionOfScanCode(event.nativeScanCode())) {
        return p;
    }
    return PositionOfQtKey(event.key());
}

} // namespace

KeyboardInput::KeyboardInput(PianoKeyboard* keyboard, QWidget* window)
    : QObject(keyboard), keyboard(keyboard), window(window) {}

bool KeyboardInput::eventFilter(QObject* watched, QEvent* event) {
    if (window == nullptr || watched != window) {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::WindowDeactivate) {
            return QObject::eventFilter(watched, event);
        }
        const QWidget* owned = ownedTopLevel(watched);
        if (owned == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        if (type == QEvent::WindowDeactivate) {
            if (watched == owned && owned->windowType() == Qt::Dialog) {
                keyboard->ReleaseHeldKeys(); // as for the window itself
            }
            return QObject::eventFilter(watched, event);
        }
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (owned->windowType() == Qt::Popup) {
            // Typing into a pop-up plays nothing, but the release of a key held before it opened
            // ends that key's note (KeyUp of a key that is not held does nothing).
            if (type == QEvent::KeyRelease) {
                keyUp(key);
            }
        } else if (watched == owned && !owned->isModal()) {
            // A dialog's keys reach the dialog itself once no field took them.
            type == QEvent::KeyPress ? keyDown(key) : keyUp(key);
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
    if (event.isAutoRepeat()) {
        return;
    }
    if (const auto key = positionOf(event)) {
        keyboard->KeyUp(*key);
    }
}

const QWidget* KeyboardInput::ownedTopLevel(QObject* watched) const {
    if (window == nullptr || !watched->isWidgetType()) {
        return nullptr;
    }
    const QWidget* top = static_cast<QWidget*>(watched)->window();
    const Qt::WindowType kind = top->windowType();
    if (top == window || (kind != Qt::Popup && kind != Qt::Dialog)) {
        return nullptr;
    }
    for (const QWidget* w = top->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w == window) {
            return top;
        }
    }
    return nullptr;
}

void KeyboardInput::keyDown(const QKeyEvent& event) {
    if (event.isAutoRepeat()) {
        return;
    }
    if (event.key() == Qt::Key_PageDown) {
        keyboard->OctaveDown();
    } else if (event.key() == Qt::Key_PageUp) {
        keyboard->OctaveUp();
    } else if (const auto key = positionOf(event)) {
        keyboard->KeyDown(*key);
    }
}

} // namespace tollwick::piano
