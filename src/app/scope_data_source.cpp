// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scope_data_source.h"

#include "params/audio_constants.h"

#include <algorithm>

namespace app {

scopeDataSource::scopeDataSource(std::shared_ptr<const engine::VocoderCore> core)
    : vm(std::move(core)) {}

std::vector<tollwick::scope::NoteInfo> scopeDataSource::ActiveNotes() {
    std::vector<tollwick::scope::NoteInfo> notes;
    if (!vm) {
        return notes;
    }
    for (const engine::Voice& v : vm->ActiveVoices()) {
        notes.push_back({v.Note(), v.Velocity()});
    }
    return notes;
}

std::vector<double> scopeDataSource::RenderSnapshot(int n, double /*freq*/) {
    if (!vm) {
        return std::vector<double>(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    }
    // A preview rather than GenerateCarrier: taking the samples would make the output skip them.
    return vm->PreviewCarrier(n);
}

double scopeDataSource::SampleRate() {
    return vm ? vm->SampleRate() : params::SampleRate;
}

std::pair<double, double> scopeDataSource::ScopeFreqs() {
    if (vm) {
        const std::vector<engine::Voice> voices = vm->ActiveVoices();
        if (!voices.empty()) {
            return {voices.front().Freq(), voices.front().Freq()};
        }
    }
    return {440, 440};
}

} // namespace app
