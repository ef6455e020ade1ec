// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin_ui/plugin_panel.h"

#include "plugin/display_feed.h"
#include "plugin/ports.h"
#include "tollwick/knob/knob.h"
#include "tollwick/knob/value_text.h"
#include "tollwick/piano/piano.h"
#include "ui/switch.h"
#include "ui/vslider.h"
#include "ui/vumeter.h"

#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace plugin_ui {

// The velocity of a note played on the panel, as in the standalone.
constexpr std::uint8_t PanelVelocity = 100;

// The latest display message, for the scope's and the meter's refresh tasks.
class DisplaySource final : public tollwick::scope::DataSource {
public:
    // Replaces the whole message under the lock, so a reader never sees one message's notes beside
    // another's level. Notes and level are cleaned here, the samples only when RenderSnapshot
    // reads them.
    void Set(std::span<const float> wave, std::span<const std::int32_t> notes, float level) {
        const std::lock_guard lock(mu);
        samples.assign(wave.begin(), wave.end());
        sounding.clear();
        // Checked before narrowing to eight bits, where 300 would turn into note 44.
        for (std::int32_t n : notes)
            if (n >= 0 && n <= 127)
                sounding.push_back({std::uint8_t(n), 1.0});
        // clamp would let a NaN through, so finiteness is tested first.
        rms = std::isfinite(level) ? std::clamp(double(level), 0.0, 1.0) : 0.0;
    }

    std::vector<tollwick::scope::NoteInfo> ActiveNotes() override {
        const std::lock_guard lock(mu);
        return sounding;
    }
    // The waveform's points stretched over n samples.
    std::vector<double> RenderSnapshot(int n, double) override {
        // A negative n gives an empty result. Before the first message there are no points to
        // index, and the snapshot is silence.
        const std::lock_guard lock(mu);
        std::vector<double> out(std::size_t(std::max(n, 0)), 0.0);
        if (samples.empty())
            return out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Each sample takes the point at or before its place, without interpolation. With 4
            // points over 8 samples, i = 5 reads point 5 * 4 / 8 = 2, and the last, i = 7, reads
            // point 3, so the index stays in range.
            const float s = samples[i * samples.size() / out.size()];
            out[i] = std::isfinite(s) ? std::clamp(double(s), -1.0, 1.0) : 0.0;
        }
        return out;
    }
    // One display frame is the scope's two periods: its points are the snapshot's samples.
    double SampleRate() override { return PointRate; }
    std::pair<double, double> ScopeFreqs() override {
        // Two periods fill one frame, so a period is Points / 2 samples. Points cancels out,
        // leaving twice RefreshHz: at 25 frames a second this would be 50 Hz.
        const double f = 2 * PointRate / double(plugin::DisplayFeed::Points);
        return {f, f};
    }
    // Only the RMS travels; it stands for the peak too, so the clip light means a clipping RMS.
    ui::MeterLevel Level() {
        const std::lock_guard lock(mu);
        return {rms, rms};
    }

private:
    static constexpr double PointRate =
        plugin::DisplayFeed::Points * plugin::DisplayFeed::RefreshHz;
    // Guards the three fields below, which Set writes and the readers copy.
    std::mutex mu;
    std::vector<double> samples;
    std::vector<tollwick::scope::NoteInfo> sounding;
    double rms = 0;
};

PluginPanel::PluginPanel(QWidget* window, Outputs out)
    : outputs(std::move(out)), source(std::make_shared<DisplaySource>()) {
    // Bit i of the default mask is toggle i: a mask of 5 would switch on toggles 0 and 2.
    for (std::size_t i = 0; i < toggles.size(); ++i)
        toggles[i] = (int(params::Presets.def) >> i) & 1;
    ui::Callbacks cb;
    cb.onNoteOn = [this](std::uint8_t note) { sendNote(0x90, note); };
    cb.onNoteOff = [this](std::uint8_t note) { sendNote(0x80, note); };
    cb.onVolumeChanged = [this](double v) { write(plugin::Volume, float(v)); };
    cb.onVoiceMixChanged = [this](double v) { write(plugin::VoiceMix, float(v)); };
    cb.onMicGainChanged = [this](double v) { write(plugin::VoiceGain, float(v)); };
    cb.onBandsChanged = [this](const std::string& bands) {
        write(plugin::Bands, float(std::stoi(bands)));
    };
    cb.onPresetsChanged = [this](const std::vector<std::string>& on) {
        const std::vector<std::string> ids = carrier::PresetNames();
        // Writes every toggle's port, changed or not. toggles is kept in step so that a later
        // change of one port from the host starts from the right set.
        for (std::size_t i = 0; i < ids.size() && i < toggles.size(); ++i) {
            toggles[i] = std::find(on.begin(), on.end(), ids[i]) != on.end();
            write(plugin::FirstToggle + plugin::Port(i), toggles[i] ? 1.0f : 0.0f);
        }
    };
    // Holds its own share of the source rather than this, so the source lives as long as the
    // callback does.
    cb.micLevel = [source = source] { return source->Level(); };
    ui::PanelValues start;
    // Taken from the port, as the plugin's default for the voice mix differs from the parameter's
    // own.
    start.voiceMix = plugin::ControlPortAt(plugin::VoiceMix).def;
    widgets = ui::BuildMainUI(window, source, std::move(cb), start);
    // The voice comes from the host: there is no device to pick.
    widgets.devices->hide();
    // Named as the ports are, for a host's or a test's look-up.
    widgets.volumeKnob->setObjectName(QString::fromUtf8(params::Volume.id));
    widgets.voiceMixKnob->setObjectName(QString::fromUtf8(params::VoiceMix.id));
    widgets.micGain->setObjectName(QString::fromUtf8(params::VoiceGain.id));
    widgets.scope->setObjectName("scope");
    widgets.piano->setObjectName("piano");
    widgets.micMeter->setObjectName("voiceMeter");
    // write sends nothing while building is set, so setting up the widgets cannot overwrite the
    // host's values.
    building = false;
}

// Takes a value from the host into the widgets. Ports without a widget here fall through and are
// ignored.
void PluginPanel::ControlChanged(std::uint32_t port, float value) {
    if (!std::isfinite(value))
        return;
    if (port == plugin::Volume) {
        widgets.volumeKnob->SetValue(value);
    } else if (port == plugin::VoiceMix) {
        widgets.voiceMixKnob->SetValue(value);
    } else if (port == plugin::VoiceGain) {
        ui::VSlider& gain = *widgets.micGain;
        // Setting the field neither repaints the slider nor changes its label, so both are done by
        // hand below.
        gain.value = std::clamp(double(value), gain.min, gain.max);
        gain.update();
        widgets.micGainValue->setText(
            QString::fromStdString(tollwick::knob::FormatValue("%.2f", gain.value)));
    } else if (port == plugin::Bands) {
        // The plugin plays the nearest band count; the switch shows the same one.
        int nearest = params::BandCounts.front();
        // The strict comparison keeps the count listed first on a tie: between 16 and 32, a value
        // of 24 would stay with whichever comes first.
        for (int n : params::BandCounts)
            if (std::abs(n - value) < std::abs(nearest - value))
                nearest = n;
        widgets.bandGroup->SetActive({std::to_string(nearest)});
    } else if (port >= plugin::FirstToggle && port < plugin::FirstToggle + toggles.size()) {
        // The host reports one toggle at a time but the switch takes the full set, so the one
        // entry is updated and the list of names rebuilt from all of them.
        toggles[port - plugin::FirstToggle] = value > 0;
        const std::vector<std::string> ids = carrier::PresetNames();
        std::vector<std::string> on;
        for (std::size_t i = 0; i < ids.size() && i < toggles.size(); ++i)
            if (toggles[i])
                on.push_back(ids[i]);
        widgets.presetGroup->SetActive(on);
    }
}

void PluginPanel::DisplayArrived(std::span<const float> wave, std::span<const std::int32_t> notes,
                                 float level) {
    source->Set(wave, notes, level);
}

void PluginPanel::write(std::uint32_t port, float value) const {
    if (!building && outputs.writeControl)
        outputs.writeControl(port, value);
}

// Notes above 127 are dropped, as a MIDI data byte has seven bits. Key 60 sends 0x90 60 100 when
// pressed and 0x80 60 0 when released.
void PluginPanel::sendNote(std::uint8_t status, std::uint8_t note) const {
    if (!outputs.sendMidi || note > 127)
        return;
    const std::array<std::uint8_t, 3> bytes{status, note,
                                            status == 0x90 ? PanelVelocity : std::uint8_t(0)};
    // The receiver gets a view of a local array, so it must use or copy the bytes before it
    // returns.
    outputs.sendMidi(bytes);
}

} // namespace plugin_ui
