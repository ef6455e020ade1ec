// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The standalone's patches: the patch the sound started from, the selector's list (the factory
// bank, then the player's own), Open Patch and Save Patch As, and the mark that says when the
// sound differs from the patch. A pick goes through the panel's own callbacks, so it reaches
// the core and the remembered settings as a player's turn of each control would.

// The instrument first: its engine headers come before any of Qt's keywords.
#include "app/instrument.h"
#include "app/patch_list.h"
#include "patch/patch.h"
#include "ui/layout.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QObject;

namespace app {

class PatchControl {
public:
    // `remembered` names the patch the remembered sound came from; empty or unknown: Init. The
    // sound itself is left as it is. Event thread.
    PatchControl(Instrument& instrument, std::string folder, const std::string& remembered);
    ~PatchControl();
    PatchControl(const PatchControl&) = delete;
    PatchControl& operator=(const PatchControl&) = delete;

    // `cb` with the selector's names and picks added, and each change of the sound followed by
    // the mark. The instrument keeps the unchanged ones for a pick.
    ui::Callbacks Panel(ui::Callbacks cb);
    // Open Patch… and Save Patch As… (Ctrl+S) at the end of `file`.
    void AddMenuItems(QMenu* file);
    // Shows the picked patch in the selector and whether the sound now differs from it.
    void Show();
    // Passes a MIDI program change to Pick on the event thread; it is dropped once this is gone.
    // Any thread but the audio thread.
    std::function<void(int)> ProgramListener();

    // The patches the selector offers: the factory bank, then the player's own.
    const std::vector<PatchEntry>& Patches() const { return list; }
    // Where the player's patches are kept, listed again at once.
    void SetFolder(const std::string& folder);
    // Sets every control and the core to the patch at `index` of Patches(); out of range does
    // nothing. Event thread.
    void Pick(int index);
    // The sound as the panel and the sound options hold it now, named as the patch last picked.
    patch::Patch Current() const;
    // Whether the sound differs from the patch last picked.
    bool Modified() const;
    // Writes the current sound as `name` to `file` and offers it in the selector; otherwise
    // returns the line that says why not. Event thread.
    std::string SaveAs(const std::string& file, const std::string& name);
    // Reads a patch file, tells its bad lines on stderr and plays it. Event thread.
    void Open(const std::string& file);

private:
    // Sets the panel and the core to `p`, which the selector shows at `index` (-1: none).
    void apply(const patch::Patch& p, int index);
    // The patches' names in the selector's order.
    std::vector<std::string> names() const;

    Instrument& inst;
    std::string folder;
    std::vector<PatchEntry> list;
    patch::Patch picked = patch::Patch::Init();
    int pickedIndex = 0;              // in list; -1 for a file outside it
    ui::Callbacks panel;              // the instrument's own, without the mark
    std::unique_ptr<QObject> context; // program changes posted to this die with it
};

} // namespace app
