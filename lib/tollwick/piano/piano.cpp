// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/piano.h"

#include "tollwick/piano/draw.h"
#include "tollwick/piano/geometry.h"
#include "tollwick/piano/keyboard_input.h"
#include "tollwick/piano/keymap.h"
#include "tollwick/raster/raster.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <utility>
#include <vector>

namespace tollwick::piano {

namespace {
// Keeps the state of a playable keyboard and turns pointer and key input into note callbacks and
// lit keys. Each handler changes the held keys, the mouse note and the lit set under the mutex,
// then releases it before calling back and asking for a repaint. Painting works from a copy of
// that state. The mutex is not recursive, so a callback run under it could not call back into
// methods such as MarkNote or BaseOctave without locking it twice.
constexpr int UnitsPerOctave = 126;
constexpr int MinHeight = 100;
} // namespace

// The clamps keep notes within 8 bits: ten octaves from base octave 8 end at 12 × 17 + 11 = 215.
PianoKeyboard::PianoKeyboard(int numOctaves, int baseOctave, NoteCallback onNoteOn,
                             NoteCallback onNoteOff, QWidget* parent)
    : QWidget(parent), minOctaves(std::clamp(numOctaves, 0, MaxOctaves)),
      baseOctave(std::clamp(baseOctave, 0, MaxBaseOctave)), onNoteOn(std::move(onNoteOn)),
      onNoteOff(std::move(onNoteOff)) {
    // Letter keys must reach the window, not stop at the keyboard.
    setFocusPolicy(Qt::NoFocus);
}

PianoKeyboard::~PianoKeyboard() = default;

PianoKeyboard* NewPianoKeyboard(int numOctaves, int baseOctave, NoteCallback onNoteOn,
                                NoteCallback onNoteOff, QWidget* parent) {
    return new PianoKeyboard(numOctaves, baseOctave, std::move(onNoteOn), std::move(onNoteOff),
                             parent);
}

int PianoKeyboard::NumOctaves() const {
    // A keyboard made empty stays empty, however wide.
    if (minOctaves == 0) {
        return 0;
    }
    // With a least count of 3, a width of 500 has room for 2 and still shows 3, 920 shows 4, and
    // 5000 stops at 10.
    return std::max(minOctaves, std::min(width() / OctaveGrowWidth, MaxOctaves));
}

int PianoKeyboard::BaseOctave() const {
    std::lock_guard lock(mu);
    return baseOctave;
}

void PianoKeyboard::OctaveUp() {
    shiftOctave(1);
}

void PianoKeyboard::OctaveDown() {
    shiftOctave(-1);
}

// Held keys and the mouse note are left alone, since each remembers its own note. At either limit
// the clamp leaves the octave unchanged and the callback is not called.
void PianoKeyboard::shiftOctave(int by) {
    int before = 0;
    int after = 0;
    {
        std::lock_guard lock(mu);
        before = baseOctave;
        baseOctave = std::clamp(baseOctave + by, 0, MaxBaseOctave);
        after = baseOctave;
    }
    requestUpdate();
    if (after != before && onOctaveChanged) {
        onOctaveChanged(after);
    }
}

void PianoKeyboard::SetOnOctaveChanged(std::function<void(int)> onChanged) {
    onOctaveChanged = std::move(onChanged);
}

void PianoKeyboard::SetKeyLayout(KeyLayout l) {
    std::lock_guard lock(mu);
    layout = l;
}

KeyLayout PianoKeyboard::Layout() const {
    std::lock_guard lock(mu);
    return layout;
}

// Touches only the lit set: no callback runs, and no key or mouse note counts as held because of
// it.
void PianoKeyboard::MarkNote(std::uint8_t note) {
    {
        std::lock_guard lock(mu);
        pressedNotes.insert(note);
    }
    requestUpdate();
}

void PianoKeyboard::UnmarkNote(std::uint8_t note) {
    {
        std::lock_guard lock(mu);
        pressedNotes.erase(note);
    }
    requestUpdate();
}

void PianoKeyboard::SetupKeyboardInput(QWidget* window) {
    // Destroying a filter also removes it from the application, so the old and new filters never
    // both feed the same key press. The filter is this widget's child and otherwise goes with it.
    delete keyInput;
    keyInput = nullptr;
    if (window == nullptr) {
        return;
    }
    // On the application, so that releases reaching the window's pop-ups are seen too.
    keyInput = new KeyboardInput(this, window);
    QCoreApplication::instance()->installEventFilter(keyInput);
}

void PianoKeyboard::MouseDown(QPointF pos) {
    // A press that hits no key leaves a sounding mouse note as it is.
    if (const auto note = NoteAtPos(static_cast<float>(pos.x()), static_cast<float>(pos.y()))) {
        // A second button pressed while a note sounds ends that note, as a drag to a new key does.
        moveMouseNote(*note, false);
    }
}

void PianoKeyboard::MouseMoved(QPointF pos) {
    if (const auto note = NoteAtPos(static_cast<float>(pos.x()), static_cast<float>(pos.y()))) {
        moveMouseNote(*note, true);
    }
}

// The old note's off callback runs before the new note's on callback, so the mouse never holds two
// notes. Dragging from 48 to 49 gives off(48), then on(49).
void PianoKeyboard::moveMouseNote(std::uint8_t note, bool dragging) {
    int old = -1;
    NoteCallback on;
    NoteCallback off;
    {
        std::lock_guard lock(mu);
        old = mouseNote;
        // A drag only moves a sounding note, and nothing happens within one key.
        if (dragging && (old < 0 || old == note)) {
            return;
        }
        if (old >= 0) {
            pressedNotes.erase(static_cast<std::uint8_t>(old));
        }
        // From here endMouseNote can find the note to end; -1 means that the mouse holds none.
        mouseNote = note;
        pressedNotes.insert(note);
        on = onNoteOn;
        off = onNoteOff;
    }
    if (old >= 0 && off) {
        off(static_cast<std::uint8_t>(old));
    }
    if (on) {
        on(note);
    }
    requestUpdate();
}

void PianoKeyboard::MouseUp() {
    endMouseNote();
}

void PianoKeyboard::MouseOut() {
    endMouseNote();
}

void PianoKeyboard::endMouseNote() {
    int old = -1;
    NoteCallback off;
    {
        std::lock_guard lock(mu);
        // Taking the note and clearing it in one step makes a repeated call harmless: a leave
        // event after a release finds -1 and sends no second note-off.
        old = std::exchange(mouseNote, -1);
        if (old >= 0) {
            pressedNotes.erase(static_cast<std::uint8_t>(old));
        }
        off = onNoteOff;
    }
    if (old >= 0 && off) {
        off(static_cast<std::uint8_t>(old));
    }
    requestUpdate();
}

// The note depends on the layout and base octave at the moment of the press. With base octave 4,
// the K key plays 48 + 14 = 62 in Zigzag and 48 + 12 = 60 in MusicalTyping.
void PianoKeyboard::KeyDown(KeyPosition key) {
    std::uint8_t note = 0;
    NoteCallback on;
    {
        std::lock_guard lock(mu);
        const std::optional<int> offset = SemitoneOfKey(key, layout);
        if (!offset || heldKeys.contains(key)) {
            return;
        }
        note = NoteNumber(*offset, baseOctave);
        heldKeys[key] = note;
        pressedNotes.insert(note);
        on = onNoteOn;
    }
    if (on) {
        on(note);
    }
    requestUpdate();
}

void PianoKeyboard::KeyUp(KeyPosition key) {
    std::optional<std::uint8_t> note;
    NoteCallback off;
    {
        std::lock_guard lock(mu);
        if (auto it = heldKeys.find(key); it != heldKeys.end()) {
            // The note this key started, whatever the base octave and the layout are now.
            note = it->second;
            heldKeys.erase(it);
            pressedNotes.erase(*note);
        }
        off = onNoteOff;
    }
    // The key was not held, as with a key that plays nothing or one already ended by
    // ReleaseHeldKeys, so there is no note to end.
    if (!note) {
        return;
    }
    if (off) {
        off(*note);
    }
    requestUpdate();
}

void PianoKeyboard::ReleaseHeldKeys() {
    // A list, not a set, so each held key gets its own note-off. K in MusicalTyping at base octave
    // 4 and then A after a shift up both hold 60, which is sent twice.
    std::vector<std::uint8_t> notes;
    NoteCallback off;
    {
        std::lock_guard lock(mu);
        for (const auto& [key, note] : heldKeys) {
            notes.push_back(note);
            pressedNotes.erase(note);
        }
        // Cleared before the callbacks run, so a late KeyUp for one of these keys ends nothing
        // twice.
        heldKeys.clear();
        off = onNoteOff;
    }
    if (off) {
        for (std::uint8_t note : notes) {
            off(note);
        }
    }
    requestUpdate();
}

QSize PianoKeyboard::minimumSizeHint() const {
    // Uses the least octave count, not the current one, so growing wider does not raise the
    // minimum. Three octaves ask for 378 × 100.
    return {UnitsPerOctave * minOctaves, MinHeight};
}

QSize PianoKeyboard::sizeHint() const {
    return minimumSizeHint();
}

QImage PianoKeyboard::DrawKeys(int width, int height) const {
    std::set<std::uint8_t> pressed;
    int base = 0;
    {
        std::lock_guard lock(mu);
        pressed = pressedNotes;
        // Read directly because BaseOctave would lock the mutex again.
        base = baseOctave;
    }
    // The octave count follows the widget's width, not the image's, so an image of another size
    // shows the same octaves that NoteAtPos searches.
    return RenderKeys(width, height, NumOctaves(), base, pressed);
}

std::optional<std::uint8_t> PianoKeyboard::NoteAtPos(float x, float y) const {
    const int base = BaseOctave();
    // The qualifier is needed: inside the class, the plain name finds this member instead of the
    // geometry function.
    return piano::NoteAtPos(x, y, static_cast<float>(width()), static_cast<float>(height()),
                            NumOctaves(), base);
}

void PianoKeyboard::requestUpdate() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        update();
        return;
    }
    // A widget may only be updated from its own thread. With this as context, the call runs there,
    // and Qt drops it if the widget is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

void PianoKeyboard::paintEvent(QPaintEvent*) {
    const QSize size = raster::RasterSize(*this);
    raster::PaintRaster(*this, DrawKeys(size.width(), size.height()));
}

void PianoKeyboard::mousePressEvent(QMouseEvent* event) {
    MouseDown(event->position());
    event->accept();
}

void PianoKeyboard::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held the widget has grabbed the mouse and Qt sends no leave event:
    // a move outside the widget is the pointer leaving it.
    const QPointF pos = event->position();
    // The right and bottom edges count as outside: at width 420, x 420 ends the note. Dragging
    // back in with the button still down starts nothing, because a drag needs a sounding note.
    const bool inside = pos.x() >= 0 && pos.y() >= 0 && pos.x() < width() && pos.y() < height();
    if (inside) {
        MouseMoved(pos);
    } else {
        MouseOut();
    }
    event->accept();
}

void PianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
    MouseUp();
    event->accept();
}

// Reached when the pointer leaves with no button held; there is then usually no mouse note, and
// only a repaint follows.
void PianoKeyboard::leaveEvent(QEvent*) {
    MouseOut();
}

} // namespace tollwick::piano
