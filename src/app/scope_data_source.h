// The scope's data source: what the instrument plays, read from the voice manager.
#pragma once

#include "engine/voice.h"
#include "tollwick/scope/scope.h"

#include <memory>
#include <utility>
#include <vector>

namespace app {

// Answers the scope from the voice manager without changing what the output will play. Holds no
// state or lock of its own; the manager's operations take its lock.
class scopeDataSource final : public tollwick::scope::DataSource {
public:
    // A source over vm, which stays shared with the engine's other users; a null vm reads as a
    // manager with no voice at 44100 Hz. Any thread.
    explicit scopeDataSource(std::shared_ptr<engine::VoiceManager> vm);

    // One note per sounding voice, held or releasing, oldest first, with its note-on velocity
    // (0 to 1). Any thread.
    std::vector<tollwick::scope::NoteInfo> ActiveNotes() override;
    // The next n carrier samples that the output will play, rendered from copies so that no voice
    // moves on; freq is not used. n zeros with no voice, none for n <= 0. Any thread.
    std::vector<double> RenderSnapshot(int n, double freq) override;
    // The manager's sample rate in Hz (44100 in the application). Any thread.
    double SampleRate() override;
    // The oldest sounding voice's frequency twice, in Hz; (440, 440) with no voice. Any thread.
    std::pair<double, double> ScopeFreqs() override;

private:
    const std::shared_ptr<engine::VoiceManager> vm;
};

} // namespace app
