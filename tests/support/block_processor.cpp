// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/block_processor.h"

namespace sound {

// Builds a block in a fixed order: carrier from the voices, then the scaled microphone vocoded
// against it, then blend and volume. Without a microphone, a vocoder or a positive mix, the
// carrier goes straight to the volume. Null voices give a silent carrier, and null settings are
// replaced by defaults.
VocoderProcessor::VocoderProcessor(std::shared_ptr<engine::VoiceManager> voiceManager,
                                   std::shared_ptr<engine::Vocoder> vocoder,
                                   std::shared_ptr<Settings> settings,
                                   std::shared_ptr<audio::Microphone> mic)
    : voiceManager(std::move(voiceManager)), vocoder(std::move(vocoder)),
      settings(settings ? std::move(settings) : std::make_shared<Settings>()), mic(std::move(mic)) {
}

std::vector<double> VocoderProcessor::ProcessBlock(int n) {
    if (n <= 0)
        return {};
    const auto len = std::size_t(n);
    // The voices advance first, whatever follows.
    std::vector<double> carrier =
        voiceManager ? voiceManager->GenerateCarrier(n) : std::vector<double>(len, 0.0);
    carrier.resize(len, 0.0);
    const double vol = settings->volume.load();
    const double mix = settings->voiceMix.load();
    std::vector<double> out(len, 0.0);

    // The copy keeps this microphone alive through the block, and the lock ends before Read, so a
    // slow Read cannot hold up SetMic.
    std::shared_ptr<audio::Microphone> current;
    {
        std::lock_guard lock(mu);
        current = mic;
    }
    if (current && vocoder && mix > 0) {
        std::vector<double> mod(len, 0.0);
        current->Read(mod);
        const double g = settings->micGain.load();
        for (double& v : mod)
            v *= g;
        std::vector<double> voc = vocoder->Process(mod, carrier);
        voc.resize(len, 0.0);
        // With mix 0.25, carrier 0.4, voc 0.8 and vol 0.5 this gives (0.3 + 0.2) * 0.5 = 0.25.
        for (std::size_t i = 0; i < len; ++i)
            out[i] = ((1 - mix) * carrier[i] + voc[i] * mix) * vol;
    } else {
        for (std::size_t i = 0; i < len; ++i)
            out[i] = carrier[i] * vol;
    }
    return out;
}

void VocoderProcessor::SetMic(std::shared_ptr<audio::Microphone> next) {
    std::lock_guard lock(mu);
    mic = std::move(next);
}

} // namespace sound
