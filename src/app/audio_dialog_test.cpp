// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instrument.h"

#include "i18n/i18n.h"
#include "tollwick/i18n/locale_env.h"
#include "tollwick/knob/knob.h"
#include "tollwick/piano/piano.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

QComboBox* field(QDialog* dialog, const char* name) {
    return dialog->findChild<QComboBox*>(name);
}

// Picks the row showing `text` as a user would.
void pick(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

TEST(AudioDialog, EachFieldReachesTheRunningProgramAndIsRemembered) {
    QTemporaryDir config;
    const std::string path = config.filePath("brimvale.conf").toStdString();
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None},
                         app::Memory{path, {}});
    QDialog* dialog = inst.OpenAudioDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(inst.OpenAudioDialog(), dialog) << "one dialog at a time";
    for (const char* name : {"backend", "output", "microphone", "buffer", "midi"})
        ASSERT_NE(field(dialog, name), nullptr) << name;
    EXPECT_EQ(field(dialog, "midi")->currentText(), "none");
    EXPECT_EQ(dialog->findChild<QLabel*>("latency")->text(), "92.9 ms");

    // The buffer: the output reopens at once at the new size, the latency beside it follows.
    pick(field(dialog, "buffer"), "256");
    ASSERT_NE(inst.Output(), nullptr);
    EXPECT_EQ(inst.Output()->BufferFrames(), 256u);
    EXPECT_EQ(dialog->findChild<QLabel*>("latency")->text(), "5.8 ms");
    const auto blocks = inst.Output()->BlocksProduced();
    for (int i = 0; i < 100 && inst.Output()->BlocksProduced() == blocks; ++i)
        QTest::qWait(10);
    EXPECT_GT(inst.Output()->BlocksProduced(), blocks) << "the sound resumes";

    // The output device: the old stream closes, one on the picked device plays.
    QComboBox* out = field(dialog, "output");
    ASSERT_EQ(out->count(), int(inst.OutputNames().size()) + 1) << "the default, then each device";
    EXPECT_EQ(out->currentIndex(), 0);
    const audio::OutputStream* before = inst.Output();
    out->setCurrentIndex(out->count() - 1);
    emit out->activated(out->count() - 1);
    ASSERT_NE(inst.Output(), nullptr);
    EXPECT_NE(inst.Output(), before) << "a new stream";
    EXPECT_EQ(inst.Output()->BufferFrames(), 256u);
    for (int i = 0; i < 100 && inst.Output()->BlocksProduced() == 0; ++i)
        QTest::qWait(10);
    EXPECT_GT(inst.Output()->BlocksProduced(), 0) << "the sound resumes on the picked device";
    EXPECT_FALSE(inst.OutputLost());
    const std::string picked = inst.OutputNames().back();

    // The microphone, in step with the panel's drop-down both ways.
    const int last = int(inst.DeviceNames().size()) - 1;
    field(dialog, "microphone")->setCurrentIndex(last);
    emit field(dialog, "microphone")->activated(last);
    EXPECT_EQ(inst.UI().devices->currentIndex(), last);
    ASSERT_NE(inst.CurrentCapture(), nullptr);
    emit inst.UI().devices->activated(0);
    EXPECT_EQ(field(dialog, "microphone")->currentIndex(), 0);

    pick(field(dialog, "midi"), "alsa");
    EXPECT_EQ(inst.CurrentOptions().midi, midi::System::Alsa);

    // Another backend: a new device list, and no crash when it offers nothing.
    pick(field(dialog, "backend"), "alsa");
    EXPECT_EQ(inst.CurrentOptions().backends, std::vector{ma_backend_alsa});
    EXPECT_EQ(inst.UI().devices->count(), int(inst.DeviceNames().size()));
    EXPECT_EQ(field(dialog, "microphone")->count(), int(inst.DeviceNames().size()));

    inst.Shutdown();
    std::ostringstream err;
    const app::Settings saved = app::LoadSettings(path, err);
    EXPECT_EQ(saved.bufferFrames, 256u);
    EXPECT_EQ(saved.midi, "alsa");
    EXPECT_EQ(saved.backend, "alsa");
    EXPECT_EQ(saved.output.name, picked) << "remembered by name";
}

// A dialog left open past shutdown: no pick reopens a device or changes the options.
TEST(AudioDialog, PicksAfterShutdownChangeNothing) {
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 256, midi::System::None});
    QDialog* dialog = inst.OpenAudioDialog();
    ASSERT_NE(dialog, nullptr);
    inst.Shutdown();
    const audio::OutputStream* output = inst.Output();
    const struct {
        const char* field;
        QString row;
    } picks[] = {{"buffer", "Safe (4096 frames ahead)"},
                 {"buffer", "512"},
                 {"backend", "alsa"},
                 {"midi", "alsa"}};
    for (const auto& p : picks) {
        pick(field(dialog, p.field), p.row);
        EXPECT_EQ(inst.Output(), output) << p.field << " " << p.row.toStdString();
        EXPECT_EQ(inst.CurrentOptions().bufferFrames, 256u) << p.row.toStdString();
        EXPECT_EQ(inst.CurrentOptions().backends, std::vector{ma_backend_null});
        EXPECT_EQ(inst.CurrentOptions().midi, midi::System::None);
    }
}

// The dialog is not modal: the letter keys play while it has the keyboard, the keyboard's layout
// is picked there and remembered, and a button closes it.
TEST(AudioDialog, KeysPlayWhileItIsOpenTheLayoutIsRememberedAndCloseClosesIt) {
    QTemporaryDir config;
    const std::string path = config.filePath("brimvale.conf").toStdString();
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None},
                         app::Memory{path, {}});
    window.show();
    QPointer<QDialog> dialog = inst.OpenAudioDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
    tollwick::piano::PianoKeyboard* piano = inst.UI().piano;
    const QImage dark = piano->DrawKeys(420, 100);
    QTest::keyPress(dialog, Qt::Key_A);
    EXPECT_NE(piano->DrawKeys(420, 100), dark) << "the key lights";
    QTest::keyRelease(dialog, Qt::Key_A);
    EXPECT_EQ(piano->DrawKeys(420, 100), dark);

    QComboBox* layout = field(dialog, "key_layout");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->currentIndex(), 0);
    EXPECT_EQ(piano->Layout(), tollwick::piano::KeyLayout::Zigzag);
    pick(layout, "Musical typing");
    EXPECT_EQ(piano->Layout(), tollwick::piano::KeyLayout::MusicalTyping);

    auto* close = dialog->findChild<QPushButton*>("close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    close->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());

    inst.Shutdown();
    std::ostringstream err;
    EXPECT_EQ(app::LoadSettings(path, err).panel.keyLayout, 1);
}

// In French the dialog's own words are French, the systems keep their names, and every number
// shows a point as the panel's do.
TEST(AudioDialog, InFrenchItsWordsAreTranslatedAndItsNumbersKeepAPoint) {
    std::optional<tollwick::i18n::LocaleEnv> env;
    env.emplace(nullptr, nullptr, nullptr, "fr_FR.UTF-8");
    i18n::Init();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    {
        QWidget window;
        app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None});
        QDialog* dialog = inst.OpenAudioDialog();
        QStringList backends;
        for (int i = 0; i < field(dialog, "backend")->count(); ++i)
            backends << field(dialog, "backend")->itemText(i);
        EXPECT_EQ(backends, (QStringList{"par d\u00e9"
                                         "faut",
                                         "jack", "pulseaudio", "alsa"}));
        EXPECT_EQ(field(dialog, "midi")->currentText(), "aucune");
        EXPECT_EQ(field(dialog, "midi")->itemText(0), "automatique");
        EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("follow_attack")->text(), "5.0 ms");
        EXPECT_EQ(dialog->findChild<QLabel*>("latency")->text(), "92.9 ms");
        pick(field(dialog, "midi"), "automatique");
        EXPECT_EQ(inst.CurrentOptions().midi, midi::System::Auto) << "the row's own name is used";
        inst.Shutdown();
    }
    QLocale::setDefault(before);
    env.reset();
    i18n::Init();
}

// A sound option changed in the dialog plays at once and is remembered; an option that came
// from the command line plays for the run but is not written.
TEST(AudioDialog, SoundFieldsReachTheCoreAndOnlyTheirChangeIsRemembered) {
    QTemporaryDir config;
    const std::string path = config.filePath("brimvale.conf").toStdString();
    QWidget window;
    app::AudioOptions run{{ma_backend_null}, 0, midi::System::None};
    run.sound.unvoiced = 0.5; // as --unvoiced 0.5 would give
    app::Instrument inst(&window, run, app::Memory{path, {}});
    QDialog* dialog = inst.OpenAudioDialog();
    for (const char* name : {"attack", "follow_attack", "follow_release", "unvoiced", "formant"})
        ASSERT_NE(dialog->findChild<QDoubleSpinBox*>(name), nullptr) << name;
    ASSERT_NE(dialog->findChild<QCheckBox*>("level"), nullptr);
    EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("unvoiced")->value(), 0.5);

    dialog->findChild<QDoubleSpinBox*>("attack")->setValue(10);
    // The core takes the change at its next block: 10 ms at 44100 Hz is 441 samples of glide.
    for (int i = 0; i < 200 && inst.Core()->Snapshot().attackSamples != 441; ++i)
        QTest::qWait(10);
    EXPECT_EQ(inst.Core()->Snapshot().attackSamples, 441);
    EXPECT_EQ(inst.CurrentOptions().sound.attackMs, 10);

    dialog->findChild<QCheckBox*>("level")->setChecked(true);
    EXPECT_TRUE(inst.CurrentOptions().sound.levelAuto);

    // The panel's small knob of the same row: it showed the dialog's change, and its own turn
    // reaches the core, the dialog and the memory alike.
    tollwick::knob::Knob* knob = nullptr;
    for (tollwick::knob::Knob* k : inst.UI().soundKnobs)
        if (k->objectName() == "attack")
            knob = k;
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->value, 10);
    knob->SetValue(20);
    knob->onChanged(20);
    for (int i = 0; i < 200 && inst.Core()->Snapshot().attackSamples != 882; ++i)
        QTest::qWait(10);
    EXPECT_EQ(inst.Core()->Snapshot().attackSamples, 882);
    EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("attack")->value(), 20);

    inst.Shutdown();
    std::ostringstream err;
    const app::Settings saved = app::LoadSettings(path, err);
    EXPECT_EQ(saved.sound.attackMs, 20);
    EXPECT_TRUE(saved.sound.levelAuto);
    EXPECT_EQ(saved.sound.unvoiced, 0) << "the command line's value is not written";
}

// The recommended set, one button: every field shows it, band stages among them, and the
// program plays it.
TEST(AudioDialog, ClarityButtonSetsEveryField) {
    QTemporaryDir config;
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None},
                         app::Memory{config.filePath("brimvale.conf").toStdString(), {}});
    QDialog* dialog = inst.OpenAudioDialog();
    auto* stages = dialog->findChild<QSpinBox*>("band_stages");
    ASSERT_NE(stages, nullptr);
    EXPECT_EQ(stages->value(), 1);
    auto* clarity = dialog->findChild<QPushButton*>("clarity");
    ASSERT_NE(clarity, nullptr);
    clarity->click();
    const engine::SoundOptions want = engine::SoundOptions::Clarity();
    EXPECT_EQ(inst.CurrentOptions().sound, want);
    EXPECT_EQ(stages->value(), want.bandStages);
    EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("unvoiced")->value(), want.unvoiced);
    EXPECT_EQ(dialog->findChild<QCheckBox*>("envelope")->isChecked(), want.smoothEnvelope);
    inst.Shutdown();
}

// JACK picked with no server running: one line, a word beside the backend, and looking for the
// server again every few seconds says nothing more.
TEST(AudioDialog, JackWithoutAServerIsSaidOnceBesideTheBackend) {
    QTemporaryDir runtime; // no PipeWire socket in it
    ::setenv("PIPEWIRE_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    ::setenv("JACK_DEFAULT_SERVER", "brimvale-test-no-such-server", 1);
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    {
        QWidget window;
        app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None});
        QDialog* dialog = inst.OpenAudioDialog();
        auto* status = dialog->findChild<QLabel*>("backendStatus");
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->text().isEmpty());
        pick(field(dialog, "backend"), "jack");
        EXPECT_TRUE(inst.BackendMissing());
        EXPECT_EQ(status->text(), "No JACK server is running");
        QTest::qWait(3500); // past one quiet look for the server
        EXPECT_TRUE(inst.BackendMissing());
    }
    std::cerr.rdbuf(old);
    ::unsetenv("JACK_DEFAULT_SERVER");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("no JACK server is running under the name"), std::string::npos) << said;
}

} // namespace
