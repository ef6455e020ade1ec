// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instrument.h"

#include "i18n/i18n.h"
#include "tollwick/piano/piano.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// miniaudio's null backend needs no sound hardware yet still runs its streams against a clock, so
// captures deliver and outputs pull blocks on any machine.
const ma_backend NullBackend[] = {ma_backend_null};
// A backend that does not exist on this platform: the context cannot be made.
const ma_backend NoBackend[] = {ma_backend_wasapi};

// The name compared is the one the switch shows, so it follows the panel's language. Null when no
// switch matches.
ui::AnalogSwitch* findSwitch(QWidget& window, const std::string& name) {
    for (auto* s : window.findChildren<ui::AnalogSwitch*>()) {
        if (s->name == name)
            return s;
    }
    return nullptr;
}

QPushButton* findButton(QWidget& window, const QString& text) {
    for (auto* b : window.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object, as the string literals here
    // do. The old value is copied before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value, 1);
    }
    // A variable that was not set is removed again instead of being left empty, since a reader can
    // tell the two apart.
    ~ScopedEnv() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// True when the capture delivers no more samples over a little while: it is closed.
bool stopsCapturing(const audio::MicCapture& mic) {
    // The pause has to exceed the gap between two deliveries of a running capture, or an open one
    // would pass for closed.
    const auto before = mic.CapturedSamples();
    std::this_thread::sleep_for(150ms);
    return mic.CapturedSamples() == before;
}

// Polls for up to about two seconds (200 waits of 10 ms) and returns as soon as the count moves,
// so only a silent capture costs the full wait.
bool waitForCapture(const audio::MicCapture& mic) {
    const auto start = mic.CapturedSamples();
    for (int i = 0; i < 200 && mic.CapturedSamples() == start; ++i)
        std::this_thread::sleep_for(10ms);
    return mic.CapturedSamples() > start;
}

// Renders n samples on this thread, as the output would, for an instrument without one.
std::vector<double> play(const app::Instrument& inst, std::size_t n) {
    // With an output open, its own thread would render the same core at the same time as this one.
    // Queued notes and band changes take effect while rendering, so tests play a few samples
    // before they look at voices or bands.
    EXPECT_EQ(inst.Output(), nullptr) << "the output renders for itself";
    std::vector<double> out(n);
    inst.Core()->Process(out, {}, inst.Core()->Mix());
    return out;
}

TEST(Instrument, BandCountFromText) {
    // The whole text must be a number: one plus sign is accepted, while a leading space, a
    // trailing letter or a second sign gives 16. Zero comes back as it is, and 99999999999 does
    // not fit an int, so it gives 16 too.
    const std::pair<const char*, int> cases[] = {
        {"4", 4},   {"32", 32}, {"+8", 8},   {"0", 0},    {"", 16},           {"x", 16},
        {"8x", 16}, {" 8", 16}, {"1e1", 16}, {"+-8", 16}, {"99999999999", 16}};
    for (auto [text, n] : cases)
        EXPECT_EQ(app::BandCount(text), n) << '"' << text << '"';
}

TEST(Instrument, StartsWithTheDefaultsAndShutsDownOnTheNullBackend) {
    QWidget window;
    app::Instrument inst(&window, NullBackend);
    EXPECT_EQ(inst.Core()->Mix().volume, 0.7);
    EXPECT_EQ(inst.Core()->Mix().voiceMix, 0.0);
    EXPECT_EQ(inst.Core()->Mix().micGain, 1.0);
    EXPECT_EQ(inst.Core()->NumBands(), 16);
    EXPECT_GE(window.width(), 800);
    EXPECT_GE(window.height(), 500);
    ASSERT_FALSE(inst.DeviceNames().empty());
    auto* combo = window.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 0);
    ASSERT_NE(inst.CurrentCapture(), nullptr);
    EXPECT_TRUE(waitForCapture(*inst.CurrentCapture()));
    ASSERT_NE(inst.Output(), nullptr);
    const auto blocks = inst.Output()->BlocksProduced();
    for (int i = 0; i < 300 && inst.Output()->BlocksProduced() == blocks; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(inst.Output()->BlocksProduced(), blocks) << "the output stream pulls blocks";

    // Notes held at shutdown do not delay it.
    auto cb = inst.PanelCallbacks();
    cb.onNoteOn(48);
    cb.onNoteOn(52);
    // This copy keeps the capture object alive after the instrument lets go of it, so its sample
    // count can still be read below.
    auto mic = inst.CurrentCapture();
    inst.Shutdown();
    EXPECT_EQ(inst.CurrentCapture(), nullptr);
    EXPECT_TRUE(stopsCapturing(*mic));
    // The stream object outlives Shutdown, which closes it without making Output() null; its
    // counter must simply stand still.
    const auto after = inst.Output()->BlocksProduced();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(inst.Output()->BlocksProduced(), after) << "no pull after shutdown";
    inst.Shutdown(); // a second shutdown does nothing
}

TEST(Instrument, DeviceChangesCloseThePreviousCaptureAndShutdownTheCurrentOne) {
    QWidget window;
    app::Instrument inst(&window, NullBackend);
    auto* combo = window.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // Holding every capture keeps its address from being reused, so the comparison of neighbours
    // below really tells a new object from the old one.
    std::vector<std::shared_ptr<audio::MicCapture>> seen{inst.CurrentCapture()};
    for (int i = 0; i < 3; ++i) {
        // Picking the selected device again reopens it.
        emit combo->activated(0);
        seen.push_back(inst.CurrentCapture());
        ASSERT_NE(seen.back(), nullptr);
        EXPECT_NE(seen.back(), seen[seen.size() - 2]);
    }
    // Covers all but the last of the four captures, which must still run until Shutdown.
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_TRUE(stopsCapturing(*seen[i])) << i;
    EXPECT_TRUE(waitForCapture(*seen.back()));
    inst.Shutdown();
    EXPECT_TRUE(stopsCapturing(*seen.back()));
}

TEST(Instrument, WithoutAudioTheDropDownShowsItsPlaceholderAndTheLevelIsZero) {
    QWidget window;
    app::Instrument inst(&window, NoBackend);
    EXPECT_TRUE(inst.DeviceNames().empty());
    EXPECT_EQ(inst.CurrentCapture(), nullptr);
    auto* combo = window.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 0);
    // Qt's index for no selection, the state in which a combo box shows its placeholder.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->placeholderText(), "(Select one)");
    EXPECT_EQ(inst.PanelCallbacks().micLevel().rms, 0.0);
    // The keyboard still reaches the core.
    inst.PanelCallbacks().onNoteOn(60);
    play(inst, 64);
    EXPECT_EQ(inst.Core()->ActiveVoices().size(), 1u);
}

TEST(Instrument, WithoutTheMidiSystemItAsksForItSaysSoOnceAndPlaysOn) {
    // The process ID makes a server name that no running JACK server should have, and the second
    // variable keeps the JACK library from launching one. Both must be set before the instrument
    // is built, as it opens MIDI in its constructor.
    const std::string server = "brimvale-none-" + std::to_string(getpid());
    ScopedEnv name("JACK_DEFAULT_SERVER", server.c_str());
    ScopedEnv noStart("JACK_NO_START_SERVER", "1");
    QWidget window;
    testing::internal::CaptureStderr();
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_wasapi}, 0, midi::System::Jack});
    const std::string err = testing::internal::GetCapturedStderr();
    // One newline means one message: the audio backend that is missing as well adds no line of its
    // own.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(err.rfind("brimvale: no MIDI input: ", 0), 0u) << err;
    inst.PanelCallbacks().onNoteOn(60);
    play(inst, 64);
    EXPECT_EQ(inst.Core()->ActiveVoices().size(), 1u);
    inst.Shutdown();
}

TEST(Instrument, PanelDrivesTheEngine) {
    QWidget window;
    app::Instrument inst(&window, NoBackend);
    auto cb = inst.PanelCallbacks();

    auto* eight = findSwitch(window, "8");
    ASSERT_NE(eight, nullptr);
    eight->Tapped();
    play(inst, 1);
    EXPECT_EQ(inst.Core()->NumBands(), 8);
    // Text that is no number falls back to 16, which shows here because the count was 8 just
    // before.
    cb.onBandsChanged("sixteen");
    play(inst, 1);
    EXPECT_EQ(inst.Core()->NumBands(), 16);

    // Presets that name no carrier leave the carriers alone; a mixed list keeps the known ones.
    auto render = [&] {
        // Silences what earlier renders left sounding, so each starts alike and the samples can be
        // compared for exact equality. It is applied on this thread, which is the only one
        // rendering.
        inst.Core()->Apply(engine::CoreEvent::Make(engine::CoreEvent::Type::SoundOff));
        cb.onNoteOn(60);
        return play(inst, 64);
    };
    const auto organ = render();
    cb.onPresetsChanged({"nothing", "Organ"});
    // Identifiers are case-sensitive: "Organ" is as unknown as "nothing", so the list names no
    // carrier and the organ stays.
    EXPECT_EQ(render(), organ);
    cb.onPresetsChanged({"bogus", "sawlead"});
    EXPECT_NE(render(), organ);
    cb.onPresetsChanged({"organ"});
    EXPECT_EQ(render(), organ);

    cb.onVolumeChanged(0.25);
    cb.onVoiceMixChanged(1);
    cb.onMicGainChanged(1.5);
    // The mix is read with no rendering in between: unlike notes and bands, these values do not
    // wait for the next block.
    EXPECT_EQ(inst.Core()->Mix().volume, 0.25);
    EXPECT_EQ(inst.Core()->Mix().voiceMix, 1.0);
    EXPECT_EQ(inst.Core()->Mix().micGain, 1.5);

    // Notes from the keyboard reach the voices and light their keys once the event loop runs.
    auto* piano = inst.UI().piano;
    piano->KeyDown(30); // the key right of Caps Lock
    play(inst, 1);
    EXPECT_EQ(inst.Core()->ActiveVoices().back().Note(), 48);
    piano->KeyUp(30);
    play(inst, 1);
    // A released voice stays in the list while it fades, so it is still there to be asked.
    EXPECT_TRUE(inst.Core()->ActiveVoices().back().Releasing());

    auto* down = findButton(window, "<");
    auto* up = findButton(window, ">");
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    for (int i = 0; i < 6; ++i)
        down->click();
    EXPECT_EQ(piano->BaseOctave(), 0);
    for (int i = 0; i < 10; ++i)
        up->click();
    // Ten clicks up from 0 end on 8, so the range stops there instead of wrapping or running on.
    EXPECT_EQ(piano->BaseOctave(), 8);
    // A button that takes no focus leaves the computer keyboard with the widget that had it before
    // the click.
    EXPECT_EQ(down->focusPolicy(), Qt::NoFocus);
}

// The panel in French: the preset switches' names, and what turning one on reports.
TEST(Instrument, FrenchPanelReportsPresetIdentifiers) {
    // Optional so that the variable can be restored before the end of the scope: the last Init
    // must read the old language, or later tests would find a French panel.
    std::optional<ScopedEnv> language;
    language.emplace("LANGUAGE", "fr");
    i18n::Init();
    std::vector<std::vector<std::string>> reports;
    ui::Callbacks cb;
    cb.onPresetsChanged = [&](const std::vector<std::string>& ids) { reports.push_back(ids); };
    QWidget window;
    ui::BuildMainUI(&window, nullptr, cb);
    for (const char* name : {"Orgue", "Cordes", "Nappe", "Cuivres", "Chœur", "Scie"}) {
        EXPECT_NE(findSwitch(window, name), nullptr) << name;
    }
    // Building the panel already reports the starting choice, so one report exists before any tap.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::vector<std::string>{"organ"});
    findSwitch(window, "Cordes")->Tapped();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (std::vector<std::string>{"organ", "strings"}));
    findSwitch(window, "Cordes")->Tapped();
    findSwitch(window, "Orgue")->Tapped(); // the last one on: refused, nothing reported
    // Start, strings on and strings off make three; the refused tap adds none.
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_TRUE(findSwitch(window, "Orgue")->IsOn());
    language.reset();
    i18n::Init();
}

TEST(Instrument, BuildReportsInitialChoicesInOrder) {
    std::vector<std::string> order;
    ui::Callbacks cb;
    cb.onPresetsChanged = [&](const auto&) { order.push_back("presets"); };
    cb.onBandsChanged = [&](const std::string& b) { order.push_back("bands " + b); };
    cb.deviceNames = {"Mic A", "Mic B", "Mic A"};
    cb.onDeviceChanged = [&](int i) { order.push_back("device " + std::to_string(i)); };
    QWidget window;
    ui::BuildMainUI(&window, nullptr, cb);
    EXPECT_EQ(order, (std::vector<std::string>{"presets", "bands 16", "device 0"}));
    auto* combo = window.findChild<QComboBox*>();
    // Qt sends activated only for a user's pick, not when code sets the index, so the test emits
    // it itself.
    emit combo->activated(2); // the same name as the first, yet the third device
    emit combo->activated(1);
    EXPECT_EQ(order.back(), "device 1");
    EXPECT_EQ(order[order.size() - 2], "device 2");
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
}

} // namespace
