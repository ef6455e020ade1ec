// SPDX-License-Identifier: GPL-3.0-or-later
// Patches on the panel: a pick sets every control and the core, a change marks the sound
// modified, Save then Open gives the same sound, and the selector's buttons step and wrap.
#include "app/patch_control.h"

#include "app/instrument.h"

#include "app/settings.h"
#include "patch/factory.h"
#include "patch/sound.h"
#include "tollwick/knob/knob.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

const ma_backend NullBackend[] = {ma_backend_null};

// An instrument whose player's patches live in a folder of the test's own.
struct Fixture {
    QTemporaryDir data;
    QWidget window;
    std::unique_ptr<app::Instrument> inst;
    Fixture() {
        setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
        inst = std::make_unique<app::Instrument>(&window, NullBackend);
    }
    int IndexOf(std::string_view name) const {
        const auto& all = inst->Patches().Patches();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].patch.name == name)
                return int(i);
        return -1;
    }
};

void expectPanelShows(const app::Instrument& inst, const patch::Patch& p) {
    const ui::AppUI& ui = inst.UI();
    EXPECT_EQ(ui.volumeKnob->value, p.Get(params::Volume));
    EXPECT_EQ(ui.voiceMixKnob->value, p.Get(params::VoiceMix));
    EXPECT_EQ(inst.Core()->Mix().volume, p.Get(params::Volume));
    EXPECT_EQ(inst.Core()->Mix().voiceMix, p.Get(params::VoiceMix));
    EXPECT_EQ(ui.presetGroup->Active(), patch::CarriersOf(p));
    EXPECT_EQ(ui.bandGroup->Active(),
              std::vector<std::string>{std::to_string(int(p.Get(params::Bands)))});
    EXPECT_EQ(inst.CurrentOptions().sound, patch::SoundOf(p));
    EXPECT_TRUE(inst.Patches().Current().SameSound(p));
    EXPECT_FALSE(inst.Patches().Modified());
    EXPECT_EQ(ui.patches->currentText().toStdString(), p.name);
    EXPECT_TRUE(ui.patchMark->text().isEmpty());
}

TEST(Patches, APickSetsEveryControlAndAChangeMarksItModified) {
    Fixture f;
    const ui::AppUI& ui = f.inst->UI();
    // A first start plays Init, unmodified.
    EXPECT_EQ(ui.patches->currentIndex(), 0);
    expectPanelShows(*f.inst, patch::Patch::Init());
    ASSERT_EQ(ui.patches->count(), int(patch::Factory().size()));

    for (const patch::FactoryPatch& fp : patch::Factory()) {
        SCOPED_TRACE(fp.patch.name);
        f.inst->Patches().Pick(f.IndexOf(fp.patch.name));
        expectPanelShows(*f.inst, fp.patch);
    }
    // Turning a knob, as a player does, marks the patch modified; picking it again does not.
    ui.volumeKnob->SetValue(0.123);
    ui.volumeKnob->onChanged(0.123);
    EXPECT_TRUE(f.inst->Patches().Modified());
    EXPECT_EQ(ui.patchMark->text(), "Modified");
    f.inst->Patches().Pick(ui.patches->currentIndex());
    EXPECT_TRUE(ui.patchMark->text().isEmpty());

    // The previous and next buttons step through the list and wrap at its ends.
    QPushButton *previous = nullptr, *next = nullptr;
    for (auto* b : f.window.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8("\u25C0"))
            previous = b;
        if (b->text() == QString::fromUtf8("\u25B6"))
            next = b;
    }
    ASSERT_TRUE(previous && next);
    f.inst->Patches().Pick(0);
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(ui.patches->currentIndex(), ui.patches->count() - 1);
    expectPanelShows(*f.inst, patch::Factory().back().patch);
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    expectPanelShows(*f.inst, patch::Factory()[1].patch);
}

TEST(Patches, SaveThenOpenGivesTheSameSound) {
    Fixture f;
    const ui::AppUI& ui = f.inst->UI();
    f.inst->Patches().Pick(f.IndexOf(patch::Factory()[2].patch.name));
    ui.voiceMixKnob->SetValue(0.37);
    ui.voiceMixKnob->onChanged(0.37);
    const patch::Patch mine = f.inst->Patches().Current();
    const std::string file = f.data.filePath("brimvale/patches/Mine.bvpatch").toStdString();
    ASSERT_EQ(f.inst->Patches().SaveAs(file, "Mine"), "");
    // Saved, it is the player's own: listed after the factory bank, picked, unmodified.
    EXPECT_EQ(f.IndexOf("Mine"), int(patch::Factory().size()));
    EXPECT_EQ(ui.patches->currentText(), "Mine");
    EXPECT_FALSE(f.inst->Patches().Modified());

    f.inst->Patches().Pick(0);
    f.inst->Patches().Open(file);
    EXPECT_EQ(f.inst->Patches().Current().values, mine.values); // bit for bit
    EXPECT_EQ(f.inst->CurrentOptions().sound, patch::SoundOf(mine));
    EXPECT_EQ(ui.patches->currentText(), "Mine");

    // A later instrument lists it too.
    Fixture again;
    again.inst->Patches().SetFolder(f.data.filePath("brimvale/patches").toStdString());
    EXPECT_EQ(again.IndexOf("Mine"), int(patch::Factory().size()));

    // A folder that cannot be made leaves the sound and says why.
    EXPECT_NE(f.inst->Patches().SaveAs("/proc/nowhere/x.bvpatch", "X"), "");
}

// The settings keep the patch's name beside its sound: a later start shows it unmodified. An open
// dialog shows each pick's sound without changing it (its fields round what they show).
TEST(Patches, TheLastPatchIsRememberedAndAnOpenDialogFollowsAPick) {
    QTemporaryDir data;
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    const std::string path = data.filePath("brimvale.conf").toStdString();
    const patch::FactoryPatch& last = patch::Factory().back();
    {
        QWidget window;
        app::Instrument inst(&window, app::AudioOptions{{NullBackend[0]}}, app::Memory{path, {}});
        QDialog* dialog = inst.OpenAudioDialog();
        auto* unvoiced = dialog->findChild<QDoubleSpinBox*>("unvoiced");
        ASSERT_NE(unvoiced, nullptr);
        for (std::size_t i = 0; i < patch::Factory().size(); ++i) {
            const patch::Patch& p = patch::Factory()[i].patch;
            SCOPED_TRACE(p.name);
            inst.Patches().Pick(int(i));
            EXPECT_FALSE(inst.Patches().Modified());
            EXPECT_EQ(inst.CurrentOptions().sound, patch::SoundOf(p));
            EXPECT_NEAR(unvoiced->value(), p.Get(params::Unvoiced), 0.005);
        }
        // A player's value finer than the field shows stays as it is.
        patch::Patch fine = patch::Patch::Init();
        fine.name = "Fine";
        fine.Set(params::Unvoiced, 0.3333);
        const std::string folder = data.filePath("brimvale/patches").toStdString();
        ASSERT_EQ(patch::Save(fine, folder + "/Fine.bvpatch"), "");
        inst.Patches().SetFolder(folder);
        inst.Patches().Pick(int(patch::Factory().size()));
        EXPECT_EQ(inst.CurrentOptions().sound.unvoiced, 0.3333);
        EXPECT_FALSE(inst.Patches().Modified());
        // The dialog's own change still marks the sound.
        unvoiced->setValue(unvoiced->value() == 0 ? 0.5 : 0);
        EXPECT_TRUE(inst.Patches().Modified());
        EXPECT_EQ(inst.UI().patchMark->text(), "Modified");
        inst.Patches().Pick(int(patch::Factory().size()) - 1);
        inst.SaveNow();
        inst.Shutdown();
    }
    std::ostringstream err;
    const app::Settings remembered = app::LoadSettings(path, err);
    EXPECT_EQ(remembered.patch, last.patch.name);
    // As the program starts: the remembered sound unless the command line gives one.
    app::AudioOptions options{{NullBackend[0]}};
    options.sound = remembered.sound;
    QWidget window;
    app::Instrument inst(&window, options, app::Memory{path, remembered});
    EXPECT_EQ(inst.UI().patches->currentText().toStdString(), last.patch.name);
    EXPECT_FALSE(inst.Patches().Modified());
    EXPECT_TRUE(inst.UI().patchMark->text().isEmpty());
}

// A MIDI program change, from the input's own thread, picks the patch at its number.
TEST(Patches, AProgramChangePicksThePatchAtItsNumber) {
    Fixture f;
    const std::function<void(int)> program = f.inst->Patches().ProgramListener();
    std::thread([&] { program(3); }).join();
    QCoreApplication::processEvents();
    expectPanelShows(*f.inst, patch::Factory()[3].patch);
    std::thread([&] { program(127); }).join();
    QCoreApplication::processEvents();
    expectPanelShows(*f.inst, patch::Factory()[3].patch);
}

} // namespace
