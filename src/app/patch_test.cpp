// SPDX-License-Identifier: GPL-3.0-or-later
// Patches on the panel: a pick sets every control and the core, a change marks the sound
// modified, Save then Open gives the same sound, and the selector's buttons step and wrap.
#include "app/instrument.h"

#include "patch/factory.h"
#include "patch/sound.h"
#include "tollwick/knob/knob.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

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
    int indexOf(std::string_view name) const {
        const auto& all = inst->Patches();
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
    EXPECT_TRUE(inst.CurrentPatch().SameSound(p));
    EXPECT_FALSE(inst.PatchModified());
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
        f.inst->PickPatch(f.indexOf(fp.patch.name));
        expectPanelShows(*f.inst, fp.patch);
    }
    // Turning a knob, as a player does, marks the patch modified; picking it again does not.
    ui.volumeKnob->SetValue(0.123);
    ui.volumeKnob->onChanged(0.123);
    EXPECT_TRUE(f.inst->PatchModified());
    EXPECT_EQ(ui.patchMark->text(), "Modified");
    f.inst->PickPatch(ui.patches->currentIndex());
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
    f.inst->PickPatch(0);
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
    f.inst->PickPatch(f.indexOf(patch::Factory()[2].patch.name));
    ui.voiceMixKnob->SetValue(0.37);
    ui.voiceMixKnob->onChanged(0.37);
    const patch::Patch mine = f.inst->CurrentPatch();
    const std::string file = f.data.filePath("brimvale/patches/Mine.bvpatch").toStdString();
    ASSERT_EQ(f.inst->SavePatchAs(file, "Mine"), "");
    // Saved, it is the player's own: listed after the factory bank, picked, unmodified.
    EXPECT_EQ(f.indexOf("Mine"), int(patch::Factory().size()));
    EXPECT_EQ(ui.patches->currentText(), "Mine");
    EXPECT_FALSE(f.inst->PatchModified());

    f.inst->PickPatch(0);
    f.inst->OpenPatch(file);
    EXPECT_EQ(f.inst->CurrentPatch().values, mine.values); // bit for bit
    EXPECT_EQ(f.inst->CurrentOptions().sound, patch::SoundOf(mine));
    EXPECT_EQ(ui.patches->currentText(), "Mine");

    // A later instrument lists it too.
    Fixture again;
    again.inst->SetPatchFolder(f.data.filePath("brimvale/patches").toStdString());
    EXPECT_EQ(again.indexOf("Mine"), int(patch::Factory().size()));

    // A folder that cannot be made leaves the sound and says why.
    EXPECT_NE(f.inst->SavePatchAs("/proc/nowhere/x.bvpatch", "X"), "");
}

} // namespace
