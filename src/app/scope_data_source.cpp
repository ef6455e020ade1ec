// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scope_data_source.h"

#include "params/audio_constants.h"

#include <algorithm>

namespace app {

// Turns the core's published voices and the output's recent samples into what a scope draws. Notes
// and frequencies come from the core's voice list; the waveform comes from the output when there
// is one, else from a carrier preview. Each call takes its own snapshot, so two calls in a row may
// see different voices.
ScopeDataSource::ScopeDataSource(std::shared_ptr<const engine::VocoderCore> core,
                                 std::shared_ptr<const sound::LiveSource> output)
    : vm(std::move(core)), output(std::move(output)) {}

std::vector<tollwick::scope::NoteInfo> ScopeDataSource::ActiveNotes() {
    std::vector<tollwick::scope::NoteInfo> notes;
    if (!vm) {
        return notes;
    }
    for (const engine::Voice& v : vm->ActiveVoices()) {
        notes.push_back({v.Note(), v.Velocity()});
    }
    return notes;
}

std::vector<double> ScopeDataSource::RenderSnapshot(int n, double freq) {
    if (n <= 0) {
        return {};
    }
    if (output) {
        const std::size_t want =
            std::min<std::size_t>(std::size_t(n), sound::LiveSource::RecentSamples);
        const double rate = SampleRate();
        // The quotient is capped while it is still a double: a tiny freq would give a value too
        // large for the cast.
        const std::size_t period =
            freq > 0 ? std::size_t(std::min(rate / freq, double(sound::LiveSource::RecentSamples)))
                     : 0;
        // At 44100 Hz, n = 200 and freq = 220 give a period of 200 and a room of 400, so the
        // search runs from index 200 back to 1. Without a crossing the latest 200 samples are
        // shown.
        const std::size_t room = std::min(want + period, sound::LiveSource::RecentSamples);
        const std::vector<double> recent = output->Recent(room);
        // The latest rising zero crossing that still leaves `want` samples after it.
        std::size_t start = room - want;
        for (std::size_t i = room - want; i > 0; --i) {
            if (recent[i - 1] < 0 && recent[i] >= 0) {
                start = i;
                break;
            }
        }
        return {recent.begin() + std::ptrdiff_t(start),
                recent.begin() + std::ptrdiff_t(start + want)};
    }
    if (!vm) {
        return std::vector<double>(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    }
    // A preview rather than GenerateCarrier: taking the samples would make the output skip them.
    return vm->PreviewCarrier(n);
}

double ScopeDataSource::SampleRate() {
    return vm ? vm->SampleRate() : params::SampleRate;
}

std::pair<double, double> ScopeDataSource::ScopeFreqs() {
    if (vm) {
        const std::vector<engine::Voice> voices = vm->ActiveVoices();
        if (!voices.empty()) {
            return {voices.front().Freq(), voices.front().Freq()};
        }
    }
    return {440, 440};
}

} // namespace app
