// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's data source: what the instrument plays, read from what the real-time core
// published after its latest block.
#pragma once

#include "engine/vocoder_core.h"
#include "sound/live_source.h"
#include "tollwick/scope/scope.h"

#include <memory>
#include <utility>
#include <vector>

namespace app {

// Answers the scope from the core's snapshots without changing what the output will play and
// without making the audio thread wait. Holds no state of its own.
class ScopeDataSource final : public tollwick::scope::DataSource {
public:
    // A source over `core`, which stays shared with the instrument; a null core reads as one with
    // no voice at 44100 Hz. With `output`, the waveform is what that source played last (what
    // the player hears, after the mix and the volume); without, the carrier's next samples.
    // Any thread.
    explicit ScopeDataSource(std::shared_ptr<const engine::VocoderCore> core,
                             std::shared_ptr<const sound::LiveSource> output = nullptr);

    // One note per sounding voice, held or releasing, oldest first, with its note-on velocity
    // (0 to 1). Any thread.
    std::vector<tollwick::scope::NoteInfo> ActiveNotes() override;
    // With an output: its latest n samples, starting at a rising zero crossing when one lies
    // within a period of freq before them, so that a steady note stands still. Without: the next
    // n carrier samples, rendered from copies so that no voice moves on (n zeros with no
    // voice). None for n <= 0. Any thread.
    std::vector<double> RenderSnapshot(int n, double freq) override;
    // The core's sample rate in Hz (44100 in the application). Any thread.
    double SampleRate() override;
    // The oldest sounding voice's frequency twice, in Hz; (440, 440) with no voice. Any thread.
    std::pair<double, double> ScopeFreqs() override;

private:
    const std::shared_ptr<const engine::VocoderCore> vm;
    const std::shared_ptr<const sound::LiveSource> output;
};

} // namespace app
