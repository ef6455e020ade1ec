// SPDX-License-Identifier: GPL-3.0-or-later
// The on-screen piano keyboard: plays notes from the mouse and from two rows of letter keys, and
// lights the notes that sound.
#pragma once

#include "tollwick/piano/keymap.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace tollwick::piano {

class KeyboardInput;

// Receives a MIDI note number (0..255, not clipped to 127).
using NoteCallback = std::function<void(std::uint8_t note)>;

inline constexpr int MaxBaseOctave = 8;
// More octaves than this would only wrap the 8-bit note numbers.
inline constexpr int MaxOctaves = 10;

class PianoKeyboard : public QWidget {
    Q_OBJECT

public:
    // A keyboard of at least numOctaves (clamped to 0..10) whole octaves whose leftmost key is
    // note 12 × baseOctave (clamped to 0..8); a wider keyboard of at least one octave shows
    // more, an octave for each OctaveGrowWidth units, up to 10. Either callback may be empty.
    // Event thread.
    PianoKeyboard(int numOctaves, int baseOctave, NoteCallback onNoteOn, NoteCallback onNoteOff,
                  QWidget* parent = nullptr);
    ~PianoKeyboard() override;

    // Units of width that make room for one more octave than the least.
    static constexpr int OctaveGrowWidth = 230;

    // Number of octaves shown at the current width. Event thread.
    int NumOctaves() const;
    // Octave of the leftmost key, 0..8. Any thread.
    int BaseOctave() const;
    // Shift the keys shown and played by one octave, within 0..8; sounding notes keep sounding
    // and end with the key or release that started them. A shift that moved tells the octave
    // callback. Event thread.
    void OctaveUp();
    void OctaveDown();
    // Called with the new base octave after each shift that moved it; may be empty. Event thread.
    void SetOnOctaveChanged(std::function<void(int)> onChanged);

    // How the letter keys lay out the notes; Zigzag unless set. Held keys keep their notes.
    // Event thread.
    void SetKeyLayout(KeyLayout layout);
    KeyLayout Layout() const;

    // Light or unlight a note, whatever started it; repeats change nothing. Any thread.
    void MarkNote(std::uint8_t note);
    void UnmarkNote(std::uint8_t note);

    // Let window's key presses and releases play the keyboard; a deactivated window ends the
    // notes its keys hold, and a key released while one of its pop-ups has the keyboard ends
    // its note. Replaces an earlier window; nullptr stops listening. Event thread.
    void SetupKeyboardInput(QWidget* window);

    // Pointer handlers; positions in widget units (device-independent pixels). Any button
    // plays. Event thread.
    void MouseDown(QPointF pos);  // starts the note under pos, ending a mouse note first
    void MouseMoved(QPointF pos); // while a mouse note sounds, moves it to the key under pos
    void MouseUp();               // ends the mouse note
    void MouseOut();              // the pointer left the widget: ends the mouse note

    // Key handlers, for the key at `key` whatever it types. Event thread.
    void KeyDown(KeyPosition key); // starts the note the layout gives the key, once while held
    void KeyUp(KeyPosition key);   // ends the note the key started
    // Ends every note held by a computer key, as their key-ups would. Event thread.
    void ReleaseHeldKeys();

    // The keys as a width × height pixel image (Format_RGBA8888), lit where notes sound, with
    // the octaves the widget's width shows. Event thread.
    QImage DrawKeys(int width, int height) const;
    // Note of the key at (x, y) in widget units on the current size, or nullopt. Event thread.
    std::optional<std::uint8_t> NoteAtPos(float x, float y) const;

    // Smallest useful size, also the preferred one: 126 × octaves by 100 widget units.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void shiftOctave(int by);
    // Starts `note` for the mouse, ending the mouse note that sounds; a drag does nothing without
    // a sounding note or within its key.
    void moveMouseNote(std::uint8_t note, bool dragging);
    void endMouseNote();
    // Repaints later when an application exists; from another thread, via the event thread.
    void requestUpdate();

    mutable std::mutex mu;
    const int minOctaves;
    int baseOctave;
    const NoteCallback onNoteOn;
    const NoteCallback onNoteOff;
    KeyLayout layout = KeyLayout::Zigzag;
    std::function<void(int)> onOctaveChanged;
    std::map<KeyPosition, std::uint8_t> heldKeys; // key -> note that key started
    int mouseNote = -1;
    std::set<std::uint8_t> pressedNotes;

    KeyboardInput* keyInput = nullptr;
};

// A keyboard as the constructor makes it, owned by parent when one is given. Event thread.
PianoKeyboard* NewPianoKeyboard(int numOctaves, int baseOctave, NoteCallback onNoteOn,
                                NoteCallback onNoteOff, QWidget* parent = nullptr);

} // namespace tollwick::piano
