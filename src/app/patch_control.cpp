// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/patch_control.h"

#include "engine/sound_options.h"
#include "i18n/i18n.h"
#include "patch/sound.h"
#include "tollwick/knob/knob.h"
#include "ui/switch.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <iostream>

namespace app {
namespace {

// Keeps the selector, the panel's controls and the core in step with one picked patch. Pick and
// Open both end in apply, which stores the patch, sets the controls, passes the values on through
// the panel's callbacks and refreshes the mark with Show. Modified compares what the controls and
// sound options hold now with the stored copy. `list` and the selector's rows share their indices,
// so a change to one must be made to the other, and pickedIndex points into both.
QString tr(std::string_view msgid) {
    return QString::fromStdString(i18n::T(msgid));
}

// Qt's file dialogs take the pattern from the parentheses, so a translation of the words cannot
// change which files are shown.
QString filter() {
    return tr("Patch files") + " (*" + QString::fromUtf8(patch::Extension) + ")";
}

// Reads `file`, telling its bad lines on stderr; the rest of it still loads.
patch::Patch load(const std::string& file) {
    patch::Reading r = patch::Load(file);
    for (const std::string& line : r.problems)
        std::cerr << "brimvale: " << line << '\n';
    return std::move(r.patch);
}

} // namespace

// `list` is filled from the member because the parameter has been moved from by then; this relies
// on `folder` being declared before `list`. The first entry with the remembered name wins, so a
// factory patch comes before a player's patch of the same name.
PatchControl::PatchControl(Instrument& instrument, std::string folder,
                           const std::string& remembered)
    : inst(instrument), folder(std::move(folder)), list(ListPatches(this->folder)),
      context(std::make_unique<QObject>()) {
    if (remembered.empty())
        return;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const PatchEntry& e) { return e.patch.name == remembered; });
    if (it != list.end()) {
        picked = it->patch;
        pickedIndex = int(it - list.begin());
    }
}

// Defined here because the header only declares QObject, and unique_ptr needs the full type to
// delete it.
PatchControl::~PatchControl() = default;

std::vector<std::string> PatchControl::names() const {
    std::vector<std::string> all;
    for (const PatchEntry& e : list)
        all.push_back(e.patch.name);
    return all;
}

ui::Callbacks PatchControl::Panel(ui::Callbacks cb) {
    // Stored before the wrapping below, so that apply can reach the callbacks without a Show after
    // each one.
    panel = cb;
    // Wraps a callback of any signature: the original runs first, then the mark is refreshed from
    // the changed sound. An empty callback becomes a callable one that only refreshes. The result
    // holds `this`, so it must not be called after this object is gone.
    auto marked = [this]<class... A>(std::function<void(A...)> f) {
        return std::function<void(A...)>([this, f](A... a) {
            if (f)
                f(a...);
            Show();
        });
    };
    cb.onPresetsChanged = marked(cb.onPresetsChanged);
    cb.onBandsChanged = marked(cb.onBandsChanged);
    cb.onVolumeChanged = marked(cb.onVolumeChanged);
    cb.onVoiceMixChanged = marked(cb.onVoiceMixChanged);
    cb.patchNames = names();
    cb.onPatchPicked = [this](int index) { Pick(index); };
    return cb;
}

void PatchControl::AddMenuItems(QMenu* file) {
    QWidget* window = inst.window;
    QAction* open = file->addAction(tr("Open Patch\u2026"));
    QObject::connect(open, &QAction::triggered, [this, window] {
        const QString path = QFileDialog::getOpenFileName(window, tr("Open Patch\u2026"),
                                                          QString::fromStdString(folder), filter());
        if (!path.isEmpty())
            Open(path.toStdString());
    });
    QAction* save = file->addAction(tr("Save Patch As\u2026"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(save, &QAction::triggered, [this, window] {
        // Made first so that the dialog has a folder to open in; one that exists already is left
        // as it is.
        QDir().mkpath(QString::fromStdString(folder));
        const QString extension = QString::fromUtf8(patch::Extension);
        const QString suggested = QDir(QString::fromStdString(folder))
                                      .filePath(QString::fromStdString(picked.name) + extension);
        QString path =
            QFileDialog::getSaveFileName(window, tr("Save Patch As\u2026"), suggested, filter());
        if (path.isEmpty())
            return;
        if (!path.endsWith(extension))
            path += extension;
        // The base name loses only what follows its last dot, so dots within a patch's name are
        // kept.
        const std::string why =
            SaveAs(path.toStdString(), QFileInfo(path).completeBaseName().toStdString());
        if (why.empty())
            return;
        const QString text =
            tr("The patch could not be saved: %1").arg(QString::fromStdString(why));
        std::cerr << "brimvale: " << text.toStdString() << '\n';
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Save Patch As\u2026"), text,
                                    QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once instead of waiting for an answer, so the box has to be on the heap and
        // delete itself when closed.
        box->open();
    });
}

// The program number is used as the index in the list, so program 0 picks the first patch and one
// past the end does nothing. Posting to `context` moves the pick to that object's thread, and Qt
// drops calls still queued when it is destroyed.
std::function<void(int)> PatchControl::ProgramListener() {
    return [this, to = context.get()](int program) {
        QMetaObject::invokeMethod(
            to, [this, program] { Pick(program); }, Qt::QueuedConnection);
    };
}

void PatchControl::SetFolder(const std::string& where) {
    folder = where;
    list = ListPatches(folder);
    ui::RefillChoices(inst.UI().patches, names(), -1);
    // The rows have moved, so the picked patch is looked up again by name. If the new folder lacks
    // it, -1 makes Show add it back as a row of its own.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const PatchEntry& e) { return e.patch.name == picked.name; });
    pickedIndex = it == list.end() ? -1 : int(it - list.begin());
    Show();
}

void PatchControl::Pick(int index) {
    if (index < 0 || index >= int(list.size()))
        return;
    // A player's file may have changed since it was listed: what is on disk now is the patch.
    const PatchEntry& e = list[std::size_t(index)];
    // An empty file name marks an entry whose patch exists only in the list, so there is nothing
    // to read again.
    apply(e.file.empty() ? e.patch : load(e.file), index);
}

// Starts from the picked patch, so its name and whatever the panel does not show carry over.
// Before the panel is built the picked patch itself is returned. With no band button active the
// default band count is used.
patch::Patch PatchControl::Current() const {
    patch::Patch p = picked;
    const ui::AppUI& ui = inst.UI();
    if (!ui.volumeKnob)
        return p;
    p.Set(params::Volume, ui.volumeKnob->value);
    p.Set(params::VoiceMix, ui.voiceMixKnob->value);
    const std::vector<std::string> bands = ui.bandGroup->Active();
    p.Set(params::Bands, bands.empty() ? params::Bands.def : BandCount(bands.front()));
    p.Set(params::Presets, patch::PresetsOf(ui.presetGroup->Active()));
    patch::SetSound(p, inst.CurrentOptions().sound);
    return p;
}

bool PatchControl::Modified() const {
    return !Current().SameSound(picked);
}

void PatchControl::apply(const patch::Patch& p, int index) {
    const ui::AppUI& ui = inst.UI();
    // Nothing is stored either, so a pick that arrives too early or during shutdown leaves the
    // picked patch unchanged.
    if (inst.shutDown || !ui.volumeKnob)
        return;
    picked = p;
    pickedIndex = index;
    // The player's microphone gain stays: it belongs to the room, not the sound.
    const double volume = p.Get(params::Volume);
    const double mix = p.Get(params::VoiceMix);
    const std::vector<std::string> carriers = patch::CarriersOf(p);
    const std::string bands = std::to_string(int(p.Get(params::Bands)));
    ui.volumeKnob->SetValue(volume);
    ui.voiceMixKnob->SetValue(mix);
    ui.presetGroup->SetActive(carriers);
    ui.bandGroup->SetActive({bands});
    // These are the callbacks without the mark, so Show does not compare a half-applied patch.
    // Each is tested because calling an empty std::function throws.
    if (panel.onVolumeChanged)
        panel.onVolumeChanged(volume);
    if (panel.onVoiceMixChanged)
        panel.onVoiceMixChanged(mix);
    if (panel.onPresetsChanged)
        panel.onPresetsChanged(carriers);
    if (panel.onBandsChanged)
        panel.onBandsChanged(bands);
    inst.changeSound([&](engine::SoundOptions& o) { o = patch::SoundOf(p); });
    inst.remember([&](Settings& s) { s.patch = p.name; });
    Show();
}

void PatchControl::Show() {
    const ui::AppUI& ui = inst.UI();
    if (!ui.patches || !ui.patchMark)
        return;
    {
        // Adding a row or setting the index would otherwise signal a change of selection, as if
        // the player had picked a patch.
        const QSignalBlocker quiet(ui.patches);
        if (pickedIndex < 0) {
            // A file opened from elsewhere: its name stands in the selector until another pick.
            const int at = ui.patches->findText(QString::fromStdString(picked.name));
            if (at < 0) {
                ui.patches->addItem(QString::fromStdString(picked.name));
                // Keeps the list level with the selector: with 12 rows, the new one gets index 12
                // in both. Its file is left empty, so a later pick plays this copy.
                list.push_back({picked, {}});
            }
            pickedIndex = at < 0 ? ui.patches->count() - 1 : at;
        }
        ui.patches->setCurrentIndex(pickedIndex);
    }
    ui::ShowModified(ui, Modified());
}

std::string PatchControl::SaveAs(const std::string& file, const std::string& name) {
    patch::Patch p = Current();
    p.name = name;
    // The picked patch changes only after the file is written; a failed save leaves the selector
    // and the mark as they were.
    if (std::string why = patch::Save(p, file); !why.empty())
        return why;
    picked = p;
    SetFolder(folder);
    // Its own file, even where its name is a factory patch's too.
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::error_code ec;
        // Compares the files themselves, so two spellings of one path match. With the error code,
        // a file that has vanished counts as no match and does not throw.
        if (!list[i].file.empty() && std::filesystem::equivalent(list[i].file, file, ec)) {
            pickedIndex = int(i);
            Show();
        }
    }
    inst.remember([&](Settings& s) { s.patch = p.name; });
    return {};
}

void PatchControl::Open(const std::string& file) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const PatchEntry& e) { return e.file == file; });
    // The paths are compared as text, and a file not in the list gets -1, which makes Show find or
    // add a row by the patch's name.
    apply(load(file), it == list.end() ? -1 : int(it - list.begin()));
}

} // namespace app
