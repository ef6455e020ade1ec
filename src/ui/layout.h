// SPDX-License-Identifier: GPL-3.0-or-later
// The main panel: every widget of the window, wired to the callbacks that the entry point hands
// over, laid out in nested containers.
#pragma once

#include "tollwick/scope/scope.h"
#include "ui/panel_values.h"
#include "ui/vumeter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QString;
class QLabel;
class QWidget;

namespace tollwick::knob {
class Knob;
}
namespace tollwick::piano {
class PianoKeyboard;
}

namespace params {
struct Parameter;
}

namespace ui {

class AnalogSwitch;
class AnalogSwitchGroup;
class VSlider;
class VUMeter;

// The sound rows that the panel's row of small knobs shows, in order, as soon as the parameter
// table has them; the less-used ones stay in the dialog.
inline constexpr std::string_view PanelKnobIds[] = {"attack", "release", "brightness",
                                                    "detune", "glide",   "vibrato_depth",
                                                    "width",  "formant", "gate"};

// A sound option on the panel's row of small knobs: its row of the parameter table and the
// value it starts at.
struct SoundKnob {
    const params::Parameter* param = nullptr;
    double value = 0;
};

// What the panel reports to, and asks of, its owner. Every member may be empty.
struct Callbacks {
    std::function<void(std::uint8_t)> onNoteOn;  // a note starts; event thread
    std::function<void(std::uint8_t)> onNoteOff; // a note stops; event thread
    // The identifiers ("organ", ...) of the presets switched on, in panel order.
    std::function<void(const std::vector<std::string>&)> onPresetsChanged;
    std::function<void(const std::string&)> onBandsChanged; // "4", "8", "16" or "32"
    std::function<void(double)> onVolumeChanged;            // 0..1
    std::function<void(double)> onVoiceMixChanged;          // 0 plain carrier .. 1 vocoded
    std::function<void(double)> onMicGainChanged;           // 0..2
    std::function<MeterLevel()> micLevel;     // called on the level meter's refresh task
    std::vector<std::string> deviceNames;     // the input devices, in the drop-down's order
    std::function<void(int)> onDeviceChanged; // index into deviceNames
    std::function<void(int)> onOctaveChanged; // the keyboard's new base octave, after a shift
    // The patches' names as written, in the selector's order; a pick, or a step from the
    // previous and next buttons (wrapping around), reports its index. Without onPatchPicked the
    // panel has no selector.
    std::vector<std::string> patchNames;
    std::function<void(int)> onPatchPicked;
    // The row of small knobs, in order, each reporting its row and new value; with
    // onFreezeChanged the row also has the Freeze switch (the space bar too) and Hold, which
    // latches the notes that the piano and the letter keys play. Without both, no row.
    std::vector<SoundKnob> soundKnobs;
    std::function<void(const params::Parameter&, double)> onSoundChanged;
    std::function<void(bool)> onFreezeChanged;
};

// The panel's widgets that the owner needs later; the window's content owns them.
struct AppUI {
    tollwick::scope::Scope* scope = nullptr;
    tollwick::piano::PianoKeyboard* piano = nullptr;
    tollwick::knob::Knob* volumeKnob = nullptr;
    tollwick::knob::Knob* voiceMixKnob = nullptr;
    AnalogSwitchGroup* presetGroup = nullptr;
    AnalogSwitchGroup* bandGroup = nullptr;
    VUMeter* micMeter = nullptr;
    VSlider* micGain = nullptr;
    QLabel* micGainValue = nullptr; // the fader's value, under it
    QLabel* octave = nullptr;       // the lowest key's name
    QComboBox* devices = nullptr;
    QComboBox* patches = nullptr;
    QLabel* patchMark = nullptr;                   // says when the sound differs from the patch's
    std::vector<tollwick::knob::Knob*> soundKnobs; // in Callbacks::soundKnobs' order
    AnalogSwitch* freeze = nullptr;
    AnalogSwitch* hold = nullptr;
};

// Shows `value` on the small knob of `p`, if the row has one, without reporting it.
void ShowSound(const AppUI& ui, const params::Parameter& p, double value);

// Marks the patch selector when the sound differs from the patch it shows, or clears the mark.
void ShowModified(const AppUI& ui, bool modified);

// Builds the panel into `window` (which must have no layout yet) showing `start`, reporting the
// initial preset, band and device choices through `callbacks` while it builds, and hooks the
// window's keys to the keyboard. Presets that name no carrier are left out; when none is left,
// or the device index is out of range, the default stands. Knob and slider values are clamped
// to their ranges. Event thread, after the catalogue is loaded.
AppUI BuildMainUI(QWidget* window, std::shared_ptr<tollwick::scope::DataSource> dataSource,
                  Callbacks callbacks, const PanelValues& start = {});

// Fills a drop-down with `first` (when not empty) and then `names`, and selects row `index` (-1:
// none), without reporting a pick. An open list stays usable: the row it highlighted (by its
// text), else the selected row, else the first, is highlighted again, so that Return still picks.
// Event thread.
void RefillChoices(QComboBox* combo, const std::vector<std::string>& names, int index,
                   const QString& first = {});

} // namespace ui
