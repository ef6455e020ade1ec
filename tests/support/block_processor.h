// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block processor: joins the voices, the microphone and the vocoder into the output blocks.

#include "audio/source.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "params/parameters.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace sound {

// The three settings: written by the panel on the event thread, read once per block on the
// player thread (the gain once the microphone is read). Any thread.
struct Settings {
    std::atomic<double> volume{params::Volume.def};     // output gain
    std::atomic<double> voiceMix{params::VoiceMix.def}; // 0 plain carrier .. 1 fully vocoded
    std::atomic<double> micGain{params::MicGain.def};   // gain on the microphone before the vocoder
};

// The block processor over the engine's reference objects: renders the carrier, vocodes it with
// the microphone as far as the voice mix asks, and applies the volume, a whole block at a time.
// The live instrument, the renderer and the plugin run the real-time core instead, which sounds
// the same wherever a voice's release does not end inside a block; this stays as the reference
// that pins the sound.
class VocoderProcessor final {
public:
    // Shares the engine, the settings and the first microphone (null for none). Event thread.
    VocoderProcessor(std::shared_ptr<engine::VoiceManager> voiceManager,
                     std::shared_ptr<engine::Vocoder> vocoder, std::shared_ptr<Settings> settings,
                     std::shared_ptr<audio::Microphone> mic);

    // The next n output samples (none for n <= 0); every voice advances by n. Player thread.
    std::vector<double> ProcessBlock(int n);
    // Makes `mic` the current microphone (null for none); a block in progress finishes with the
    // one it started with. Event thread.
    void SetMic(std::shared_ptr<audio::Microphone> mic);

private:
    const std::shared_ptr<engine::VoiceManager> voiceManager;
    const std::shared_ptr<engine::Vocoder> vocoder;
    const std::shared_ptr<Settings> settings;
    std::mutex mu; // over mic only, held just to copy or set it
    std::shared_ptr<audio::Microphone> mic;
};

} // namespace sound
