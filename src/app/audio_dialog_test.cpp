#include "app/instrument.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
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
    for (const char* name : {"backend", "microphone", "buffer", "midi"})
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

    // The microphone, in step with the panel's drop-down both ways.
    const int last = int(inst.DeviceNames().size()) - 1;
    field(dialog, "microphone")->setCurrentIndex(last);
    emit field(dialog, "microphone")->activated(last);
    EXPECT_EQ(inst.UI().Devices->currentIndex(), last);
    ASSERT_NE(inst.CurrentCapture(), nullptr);
    emit inst.UI().Devices->activated(0);
    EXPECT_EQ(field(dialog, "microphone")->currentIndex(), 0);

    pick(field(dialog, "midi"), "alsa");
    EXPECT_EQ(inst.CurrentOptions().midi, midi::System::Alsa);

    // Another backend: a new device list, and no crash when it offers nothing.
    pick(field(dialog, "backend"), "alsa");
    EXPECT_EQ(inst.CurrentOptions().backends, std::vector{ma_backend_alsa});
    EXPECT_EQ(inst.UI().Devices->count(), int(inst.DeviceNames().size()));
    EXPECT_EQ(field(dialog, "microphone")->count(), int(inst.DeviceNames().size()));

    inst.Shutdown();
    std::ostringstream err;
    const app::Settings saved = app::LoadSettings(path, err);
    EXPECT_EQ(saved.bufferFrames, 256u);
    EXPECT_EQ(saved.midi, "alsa");
    EXPECT_EQ(saved.backend, "alsa");
}

} // namespace

namespace {

TEST(Microphones, TheListIsReadAgainAsTheDropDownOpensKeepingTheChoiceByName) {
    QWidget window;
    app::Instrument inst(&window, app::AudioOptions{{ma_backend_null}, 0, midi::System::None});
    QComboBox* panel = inst.UI().Devices;
    ASSERT_GE(inst.DeviceNames().size(), 1u);
    const ma_backend null[] = {ma_backend_null};
    auto ctx = audio::InitAudio(null);
    ASSERT_TRUE(ctx.has_value());
    const audio::InputDevice real = audio::ListInputDevices(*ctx).front();
    // The null backend's device under other names: a microphone plugged in after the start.
    std::vector<audio::InputDevice> present;
    inst.SetDeviceLister([&present] { return present; });
    auto named = [&real](const std::string& name) {
        audio::InputDevice d = real;
        d.Name = name;
        return d;
    };
    present = {named("USB mic"), named(real.Name), named("USB mic")};
    panel->showPopup();
    panel->hidePopup();
    EXPECT_EQ(panel->count(), 3);
    EXPECT_EQ(panel->currentText().toStdString(), real.Name) << "the choice stays by name";

    emit panel->activated(2); // the second "USB mic"
    const auto opened = inst.CurrentCapture();
    ASSERT_NE(opened, nullptr);

    // It vanishes: no row is picked; it comes back behind another one: picked and reopened.
    present = {named(real.Name), named("USB mic")};
    panel->showPopup();
    panel->hidePopup();
    EXPECT_EQ(panel->currentIndex(), -1);
    present = {named("USB mic"), named("USB mic"), named(real.Name)};
    panel->showPopup();
    panel->hidePopup();
    EXPECT_EQ(panel->currentIndex(), 1);
    ASSERT_NE(inst.CurrentCapture(), nullptr);
    EXPECT_NE(inst.CurrentCapture(), opened) << "opened again";
    inst.Shutdown();
}

} // namespace
