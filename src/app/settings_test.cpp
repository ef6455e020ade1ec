// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include "app/instrument.h"
#include "app/options.h"
#include "tollwick/knob/knob.h"
#include "tollwick/piano/piano.h"
#include "ui/switch.h"
#include "ui/vslider.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// These tests drive the remembered settings from three sides: the file on its own (saved, loaded,
// damaged or edited by hand), the merge of command line options over it, and a real Instrument
// that starts from it and writes back to it. The file tests share one pattern: a private temporary
// folder, a save or a raw write, then a load whose result is compared whole and whose messages are
// counted. The instrument tests work on the null audio backend, change the panel as a player
// would, and wait longer than the writer's delay before they read the file again.
const ma_backend NullBackend[] = {ma_backend_null};

// A config directory of the test's own, with the settings file's path in it.
struct ConfigDir {
    QTemporaryDir dir;
    // Member order matters here: `dir` has to exist before `path` is built from it, and `path`
    // before `file`. The brimvale folder itself is not there yet, so a test that starts with
    // SaveSettings also shows that saving creates it.
    QString path = dir.filePath("brimvale/brimvale.conf");
    std::string file = path.toStdString();

    // Puts raw bytes in the file without going through SaveSettings, for contents that a save
    // would not produce. QFile creates no folders, hence the mkpath first. A failed ASSERT leaves
    // only this function, not the test that called it.
    void Write(const QByteArray& text) const {
        QDir().mkpath(dir.filePath("brimvale"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray Read() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The sample that most tests save and expect back. Its panel and device values lie away from the
// defaults, so an entry that was not written or not read shows up as a difference. The fractions,
// such as 0.25 and 1.75, are exact in binary, so comparing them with == after a trip through text
// is sound.
app::Settings changed() {
    app::Settings s;
    s.panel.volume = 0.25;
    s.panel.voiceMix = 0.5;
    s.panel.micGain = 1.75;
    s.panel.bands = "32";
    s.panel.presets = {"strings", "choir"};
    s.panel.baseOctave = 2;
    s.panel.keyLayout = 1;
    // Quotes, a comma and an equals sign all have a meaning in an INI file: unescaped, the comma
    // would turn the name into a list.
    s.micName = "Desk, \"left\" = mic";
    s.micPosition = 1;
    s.output = {"Speakers [rear]", 2};
    s.backend = "jack";
    s.bufferFrames = 128;
    s.midi = "none";
    s.connectJack = false;
    // The length is given because the third byte is NUL, where a plain C string would end after
    // two bytes. The last byte, 0xff, occurs in no valid UTF-8, so the geometry has to survive as
    // bytes and not as text.
    s.geometry = std::string("\x01\x02\x00\xff", 4);
    s.sound = {12.5, 1.5, 40, true, 0.25, -3, 2, true};
    // A two-byte UTF-8 letter together with the INI file's own signs, in one value.
    s.patch = "Caf\xC3\xA9 = \"night\"";
    return s;
}

TEST(Settings, PathIsUnderTheXdgConfigHome) {
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/brimvale-xdg-test");
    EXPECT_EQ(app::DefaultSettingsPath(), "/tmp/brimvale-xdg-test/brimvale/brimvale.conf");
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull puts back exactly the state that later tests in this process had.
    old.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", old);
}

TEST(Settings, RoundTripThroughATemporaryFileLeavesOnlyTheFile) {
    ConfigDir config;
    ASSERT_TRUE(app::SaveSettings(config.file, changed()));
    std::ostringstream err;
    EXPECT_EQ(app::LoadSettings(config.file, err), changed());
    EXPECT_EQ(err.str(), "");
    // The temporary file that the save wrote first has been renamed, so no second name is listed
    // beside the settings file.
    EXPECT_EQ(QDir(config.dir.filePath("brimvale")).entryList(QDir::Files),
              QStringList{"brimvale.conf"});

    // A second save replaces the first whole.
    app::Settings again = changed();
    // One list gets shorter and one text becomes empty: a save that skipped empty values would
    // leave the old microphone name in the file, and the comparison below would fail.
    again.panel.presets = {"organ"};
    again.micName.clear();
    ASSERT_TRUE(app::SaveSettings(config.file, again));
    EXPECT_EQ(app::LoadSettings(config.file, err), again);
}

TEST(Settings, MissingFileGivesTheDefaultsSilently) {
    ConfigDir config;
    std::ostringstream err;
    EXPECT_EQ(app::LoadSettings(config.file, err), app::Settings{});
    EXPECT_EQ(err.str(), "");
}

TEST(Settings, UnreadableOrUnwritablePlaceGivesDefaultsAndFalse) {
    ConfigDir config;
    QDir().mkpath(config.path); // a folder where the file should be
    std::ostringstream err;
    EXPECT_EQ(app::LoadSettings(config.file, err), app::Settings{});
    EXPECT_NE(err.str().find("cannot read"), std::string::npos) << err.str();
    // The file that a save renames into place cannot replace a folder, so the save has to report
    // failure.
    EXPECT_FALSE(app::SaveSettings(config.file, changed()));

    // A file where the folder should be.
    QTemporaryDir dir;
    QFile blocker(dir.filePath("brimvale"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent folder cannot be made while a plain file holds its name.
    EXPECT_FALSE(
        app::SaveSettings(dir.filePath("brimvale/brimvale.conf").toStdString(), changed()));
}

// The first file is damaged only after two good entries, and those must survive: bands 8 and
// volume 0.3. Its length, 53, is passed by hand because the text contains a NUL. The second file
// has nothing to rescue, so the result must equal a default Settings.
TEST(Settings, DamagedFileKeepsWhatItCanAndSaysSoOnce) {
    ConfigDir config;
    // A write cut short in a hand edit: an open section header, a stray NUL and bad bytes.
    config.Write(
        QByteArray("[panel]\nbands=8\nvolume=0.3\n[devices\nbuffer=64\n\x00\xff\xfe ==\n", 53));
    std::ostringstream err;
    const app::Settings s = app::LoadSettings(config.file, err);
    EXPECT_EQ(s.panel.bands, "8");
    EXPECT_EQ(s.panel.volume, 0.3);
    const std::string said = err.str();
    // Counting line ends checks that several faults in one file still make a single message.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    // Binary noise from the first byte.
    config.Write(QByteArray(300, '\x9c'));
    std::ostringstream err2;
    EXPECT_EQ(app::LoadSettings(config.file, err2), app::Settings{});
}

// Each case saves the full sample, spoils one entry and expects the sample back with just that
// entry at its default. With volume=1.5, for example, volume becomes 0.7 while voiceMix stays 0.5,
// and the message contains "panel/volume".
TEST(Settings, EachBadEntryFallsBackAloneAndIsNamedInOneLine) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // The values cover numbers just past a limit, text where a number belongs, nan and inf,
    // fractions for whole numbers, and a number too large for 64 bits. The "1" for key_layout and
    // jack_connect is refused because these entries are not stored as digits. For jack_connect the
    // default is true as well, so only the message tells a refusal from a silent acceptance.
    const Case cases[] = {
        {"panel", "volume", "1.5"},
        {"panel", "volume", "loud"},
        {"panel", "volume", "nan"},
        {"panel", "voice_mix", "-0.1"},
        {"panel", "mic_gain", "2.01"},
        {"panel", "mic_gain", "inf"},
        {"panel", "bands", "12"},
        {"panel", "bands", ""},
        {"panel", "presets", "organ,kazoo"},
        {"panel", "presets", ","},
        {"panel", "base_octave", "9"},
        {"panel", "base_octave", "3.5"},
        {"panel", "base_octave", "-1"},
        {"panel", "key_layout", "qwerty"},
        {"panel", "key_layout", "1"},
        {"devices", "microphone_position", "-2"},
        {"devices", "microphone_position", "x"},
        {"devices", "backend", "oss"},
        {"devices", "buffer", "100"},
        {"devices", "buffer", "4096"},
        {"devices", "buffer", "99999999999999999999"},
        {"devices", "midi", "serial"},
        {"devices", "jack_connect", "1"},
        {"devices", "output_position", "-1"},
        {"sound", "attack", "100.5"},
        {"sound", "follow_attack", "0"},
        {"sound", "follow_release", "fast"},
        {"sound", "level", "loud"},
        {"sound", "unvoiced", "1.5"},
        {"sound", "formant", "-13"},
        {"sound", "band_stages", "0"},
        {"sound", "band_stages", "2.5"},
        {"sound", "envelope", "1"},
    };
    for (const Case& c : cases) {
        // Every other entry is good and must survive the bad one.
        ConfigDir config;
        ASSERT_TRUE(app::SaveSettings(config.file, changed()));
        QSettings q(config.path, QSettings::IniFormat);
        // The value goes in as one string, so QSettings puts "organ,kazoo" in quotes, unlike the
        // bare list that a hand edit leaves.
        q.setValue(QString("%1/%2").arg(c.section, c.key), QString(c.value));
        // setValue only changes QSettings' own copy; without sync the load below could still find
        // the unspoiled file.
        q.sync();
        std::ostringstream err;
        app::Settings want = changed();
        const std::string key = c.key;
        if (key == "volume")
            want.panel.volume = 0.7;
        if (key == "voice_mix")
            want.panel.voiceMix = 0;
        if (key == "mic_gain")
            want.panel.micGain = 1;
        if (key == "bands")
            want.panel.bands = "16";
        if (key == "presets")
            want.panel.presets = {"organ"};
        if (key == "base_octave")
            want.panel.baseOctave = 4;
        if (key == "key_layout")
            want.panel.keyLayout = 0;
        if (key == "microphone_position")
            want.micPosition = 0;
        if (key == "output_position")
            want.output.position = 0;
        if (key == "backend")
            want.backend = "default";
        if (key == "buffer")
            want.bufferFrames = 0;
        if (key == "midi")
            want.midi = "auto";
        if (key == "jack_connect")
            want.connectJack = true;
        // The sound defaults come from the parameter table itself, so a new default there needs no
        // change here, whereas the panel and device defaults above are written out and do.
        for (const engine::SoundField& f : engine::SoundFields)
            if (key == f.param->id)
                f.set(want.sound, f.param->def);
        EXPECT_EQ(app::LoadSettings(config.file, err), want) << c.key << '=' << c.value;
        const std::string said = err.str();
        EXPECT_NE(said.find(std::string(c.section) + "/" + c.key), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Spaces around the equals sign and after a comma are dropped, so "pad, brass" gives two clean
// names. The unknown key in a known section and the wholly unknown section cause no message.
TEST(Settings, HandEditedValuesWithSpacesListsAndUnknownKeysAreRead) {
    ConfigDir config;
    config.Write("[panel]\nvolume = 0.5 \nreverb=1\npresets=pad, brass\nbands= 4\n"
                 "[future]\nthing=2\n[devices]\nbuffer=256\n");
    std::ostringstream err;
    const app::Settings s = app::LoadSettings(config.file, err);
    EXPECT_EQ(s.panel.volume, 0.5);
    EXPECT_EQ(s.panel.presets, (std::vector<std::string>{"pad", "brass"}));
    EXPECT_EQ(s.panel.bands, "4");
    EXPECT_EQ(s.bufferFrames, 256u);
    EXPECT_EQ(err.str(), "");

    // A save keeps the keys it does not know, and replaces the ones it does.
    ASSERT_TRUE(app::SaveSettings(config.file, changed()));
    // LoadSettings passes over unknown keys, so only a look at the raw file can show that the save
    // kept them.
    QSettings q(config.path, QSettings::IniFormat);
    EXPECT_EQ(q.value("panel/reverb").toString(), "1");
    EXPECT_EQ(q.value("future/thing").toString(), "2");
    EXPECT_EQ(app::LoadSettings(config.file, err), changed());
}

// A file that is not a settings file at all: said once, its text not kept by the next save.
TEST(Settings, TextOutsideAnySectionIsSaidOnceAndNotKept) {
    ConfigDir config;
    config.Write(
        "this is not = a settings file\nso=there\n[panel]\nvolume=0.5\n[future]\nthing=2\n");
    std::ostringstream err;
    const app::Settings s = app::LoadSettings(config.file, err);
    EXPECT_EQ(s.panel.volume, 0.5);
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("not Brimvale's settings"), std::string::npos) << said;

    ASSERT_TRUE(app::SaveSettings(config.file, s));
    QSettings q(config.path, QSettings::IniFormat);
    // QSettings lists a key that stands outside any named section without a slash, so a slash in
    // each key means that the stray lines at the top are gone.
    for (const QString& key : q.allKeys())
        EXPECT_TRUE(key.contains('/')) << key.toStdString();
    EXPECT_EQ(q.value("future/thing").toString(), "2") << "a newer version's section stays";
    // The save has cleaned the file, so a fresh stream must stay empty: the complaint is not
    // repeated at the next start.
    std::ostringstream again;
    EXPECT_EQ(app::LoadSettings(config.file, again), s);
    EXPECT_EQ(again.str(), "");
}

// A geometry saved at another scale factor (the screen twice or half as wide in device-
// independent pixels) gives the size in proportion to the screen, which restoreGeometry refuses.
TEST(Settings, AWindowSizeSavedAtAnotherScaleIsScaledToTheScreen) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    // The geometry is saved only once the window is really on the screen, so that it holds the
    // size in use.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string saved = window.saveGeometry().toStdString();
    const int width = window.screen()->geometry().width();
    // Both sides follow the ratio of the screen widths. On a screen 1920 wide, 900 by 600 stays as
    // it is; at 960 it becomes 450 by 300, and at 3840 it becomes 1800 by 1200.
    const struct {
        int screenWidth;
        app::WindowSize want;
    } cases[] = {{width, {900, 600}}, {width / 2, {450, 300}}, {width * 2, {1800, 1200}}};
    for (const auto& c : cases)
        EXPECT_EQ(app::ScaledWindowSize(saved, c.screenWidth), c.want) << c.screenWidth;
    // Empty, foreign and cut short: the last one begins like a real geometry but ends after 20
    // bytes, so a check of its beginning alone would not be enough. The printed size tells which
    // one failed.
    for (const std::string& bad : {std::string(), std::string("garbage"), saved.substr(0, 20)})
        EXPECT_EQ(app::ScaledWindowSize(bad, width), std::nullopt) << bad.size();
}

TEST(Settings, CommandLineWinsOverRememberedForTheRun) {
    app::Settings remembered = changed();
    auto none = app::ParseOptions({});
    ASSERT_TRUE(none.has_value());
    app::AudioOptions a = app::WithRemembered(*none, remembered);
    EXPECT_EQ(a.bufferFrames, 128u);
    EXPECT_EQ(a.backends, std::vector{ma_backend_jack});
    EXPECT_EQ(a.midi, midi::System::None);
    EXPECT_FALSE(a.connectJack);
    EXPECT_EQ(a.sound, remembered.sound);
    // With the remembered value now true, a false result can come only from the flag.
    remembered.connectJack = true;
    auto noConnect = app::ParseOptions(std::vector<std::string>{"--no-connect"});
    ASSERT_TRUE(noConnect.has_value());
    EXPECT_FALSE(app::WithRemembered(*noConnect, remembered).connectJack);
    EXPECT_TRUE(app::WithRemembered(*none, remembered).connectJack);

    const std::vector<std::string> args = {"--buffer", "64", "--audio", "alsa", "--midi", "alsa"};
    auto given = app::ParseOptions(args);
    ASSERT_TRUE(given.has_value());
    a = app::WithRemembered(*given, remembered);
    EXPECT_EQ(a.bufferFrames, 64u);
    EXPECT_EQ(a.backends, std::vector{ma_backend_alsa});
    EXPECT_EQ(a.midi, midi::System::Alsa);

    // A sound flag changes its own option; --clarity replaces the remembered set as the base.
    struct Case {
        std::vector<std::string> args;
        engine::SoundOptions want;
    };
    using engine::SoundOptions;
    // Takes the options by value, so each case changes a copy and `r` and `c` stay intact as bases
    // for the others.
    auto with = [](SoundOptions o, const std::function<void(SoundOptions&)>& change) {
        change(o);
        return o;
    };
    const SoundOptions r = remembered.sound, c = SoundOptions::Clarity();
    // The first three cases start from the remembered set and change only what the flags name. The
    // last one gives --formant before --clarity and still expects 7, so the order of the arguments
    // must not let the new base wipe out a single flag.
    const Case cases[] = {
        {{"--attack", "5", "--level=fixed"},
         with(r,
              [](SoundOptions& o) {
                  o.attackMs = 5;
                  o.levelAuto = false;
              })},
        {{"--follow", "3,30"},
         with(r,
              [](SoundOptions& o) {
                  o.followAttackMs = 3;
                  o.followReleaseMs = 30;
              })},
        {{"--envelope", "rectified"}, with(r, [](SoundOptions& o) { o.smoothEnvelope = false; })},
        {{"--clarity"}, c},
        {{"--formant", "7", "--clarity"}, with(c, [](SoundOptions& o) { o.formantSemitones = 7; })},
    };
    for (const Case& k : cases) {
        auto o = app::ParseOptions(k.args);
        ASSERT_TRUE(o.has_value()) << o.error();
        EXPECT_EQ(app::WithRemembered(*o, remembered).sound, k.want) << k.args.front();
    }
}

// Looks through the children at every depth and returns the first switch with this name, or null
// when there is none.
ui::AnalogSwitch* findSwitch(QWidget& window, const std::string& name) {
    for (auto* s : window.findChildren<ui::AnalogSwitch*>())
        if (s->name == name)
            return s;
    return nullptr;
}

TEST(Settings, InstrumentStartsAsRememberedAndWritesChangesButNotTheCommandLine) {
    ConfigDir config;
    app::Settings s = changed();
    // No device bears this name, so the start has to fall back to the default entry, index 0.
    s.micName = "nothing by this name";
    // The sample's four bytes are no real window geometry. Starting from an empty one also proves
    // that the geometry found at the end was written by this run.
    s.geometry.clear();
    ASSERT_TRUE(app::SaveSettings(config.file, s));
    std::ostringstream ignored;
    app::Memory memory{config.file, app::LoadSettings(config.file, ignored)};
    std::string picked;
    {
        // The scope ends the first run before the file is read. The instrument is declared after
        // the window, so it is destroyed first, while its widgets' parent still exists.
        QWidget window;
        // The run's own options differ from the remembered ones; they must not be written.
        app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 256, midi::System::None},
                             memory);
        const ui::AppUI& ui = inst.UI();
        EXPECT_EQ(ui.volumeKnob->value, 0.25);
        EXPECT_EQ(ui.volumeKnob->defaultValue, 0.7) << "a double-click still restores 0.7";
        EXPECT_EQ(ui.voiceMixKnob->value, 0.5);
        EXPECT_EQ(ui.micGain->value, 1.75);
        EXPECT_EQ(ui.bandGroup->Active(), std::vector<std::string>{"32"});
        EXPECT_EQ(ui.presetGroup->Active(), (std::vector<std::string>{"strings", "choir"}));
        EXPECT_EQ(ui.piano->BaseOctave(), 2);
        EXPECT_EQ(ui.devices->currentIndex(), 0) << "an absent microphone: the default";
        EXPECT_EQ(inst.Core()->Mix().volume, 0.25);
        EXPECT_EQ(inst.Core()->Mix().voiceMix, 0.5);
        EXPECT_EQ(inst.Core()->Mix().micGain, 1.75);

        // Changes through the panel itself.
        findSwitch(window, "8")->Tapped();
        findSwitch(window, "Organ")->Tapped();
        // One click on the octave button takes the base octave from 2 to 3.
        for (auto* b : window.findChildren<QPushButton*>())
            if (b->text() == ">")
                b->click();
        ui.volumeKnob->onChanged(0.5);
        ASSERT_GE(inst.DeviceNames().size(), 1u);
        picked = inst.DeviceNames().back();
        // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
        // test sends the signal itself.
        emit ui.devices->activated(int(inst.DeviceNames().size()) - 1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(900, 640);
        QTest::qWait(400); // the write follows a burst of changes
        inst.Shutdown();
    }
    std::ostringstream err;
    const app::Settings saved = app::LoadSettings(config.file, err);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(saved.panel.bands, "8");
    EXPECT_EQ(saved.panel.presets, (std::vector<std::string>{"organ", "strings", "choir"}));
    EXPECT_EQ(saved.panel.baseOctave, 3);
    EXPECT_EQ(saved.panel.volume, 0.5);
    EXPECT_EQ(saved.micName, picked);
    EXPECT_FALSE(saved.geometry.empty());
    EXPECT_EQ(saved.backend, "jack") << "the run's backend is not written back";
    EXPECT_EQ(saved.bufferFrames, 128u);
    EXPECT_EQ(saved.midi, "none");

    // The next start shows the window as it was left.
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None},
                         app::Memory{config.file, saved});
    EXPECT_EQ(window.size(), QSize(900, 640));
    EXPECT_EQ(inst.UI().devices->currentIndex(), int(inst.DeviceNames().size()) - 1);
}

TEST(Settings, WithoutAMemoryNothingIsWritten) {
    ConfigDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // The default settings path now resolves to config.path, so an instrument that wrote there
    // without being given a memory would be caught.
    qputenv("XDG_CONFIG_HOME", config.dir.path().toUtf8());
    {
        QWidget window;
        app::Instrument inst(&window, NullBackend);
        inst.UI().volumeKnob->onChanged(0.1);
        QTest::qWait(400);
    }
    // Checked after the instrument is gone, so a write during its destruction would count too.
    EXPECT_FALSE(QFile::exists(config.path));
    old.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", old);
}

} // namespace
