#include "engine/voice.h"

#include <algorithm>
#include <cmath>

namespace engine {

double midiNoteToFreq(uint8_t note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

VoiceManager::VoiceManager(std::shared_ptr<const carrier::Carrier> carrier, double sampleRate)
    : sampleRate(sampleRate) {
    SetCarrier(std::move(carrier));
}

void VoiceManager::NoteOn(uint8_t note, uint8_t velocity) {
    std::lock_guard lock(mu);
    for (Voice& v : voices) {
        if (v.note == note) {
            v.releasing = false;
            v.releasePos = 0;
            v.velocity = velocity / 127.0;
            return;
        }
    }
    Voice v;
    v.note = note;
    v.freq = midiNoteToFreq(note);
    v.velocity = velocity / 127.0;
    v.releaseDur = releaseDur;
    voices.push_back(v);
}

void VoiceManager::NoteOff(uint8_t note) {
    std::lock_guard lock(mu);
    for (Voice& v : voices) {
        if (v.note == note && !v.releasing) {
            v.releasing = true;
            v.releasePos = 0;
            return;
        }
    }
}

void VoiceManager::AllNotesOff() {
    std::lock_guard lock(mu);
    voices.clear();
}

void VoiceManager::SetCarrier(std::shared_ptr<const carrier::Carrier> carrier) {
    CarrierList list;
    if (carrier)
        list.push_back(std::move(carrier));
    std::lock_guard lock(mu);
    carriers = std::move(list);
}

void VoiceManager::SetCarriers(CarrierList list) {
    std::erase(list, nullptr);
    std::lock_guard lock(mu);
    carriers = std::move(list);
}

std::vector<Voice> VoiceManager::ActiveVoices() const {
    std::lock_guard lock(mu);
    return voices;
}

std::vector<double> VoiceManager::GenerateCarrier(int n) {
    std::vector<double> out(std::max(n, 0), 0.0);
    std::lock_guard lock(mu);
    render(voices, carriers, sampleRate, out);
    return out;
}

std::vector<double> VoiceManager::PreviewCarrier(int n) const {
    std::vector<double> out(std::max(n, 0), 0.0);
    std::vector<Voice> copies;
    CarrierList carrierCopies;
    {
        std::lock_guard lock(mu);
        copies = voices;
        carrierCopies = carriers;
    }
    render(copies, carrierCopies, sampleRate, out);
    return out;
}

void VoiceManager::render(std::vector<Voice>& voices, const CarrierList& carriers,
                          double sampleRate, std::span<double> out) {
    for (Voice& v : voices) {
        const double step = v.freq / sampleRate;
        for (double& o : out) {
            double g = v.velocity;
            if (v.releasing) {
                const int p = v.releasePos;
                v.releasePos = p + 1;
                const double r = static_cast<double>(p) / v.releaseDur;
                g = r >= 1 ? 0 : (1 - r) * v.velocity;
            }
            v.envelope = g;
            double s = 0;
            for (const auto& c : carriers)
                s += c->GenerateSample(v.freq, v.phase);
            o += s * g;
            v.phase += step;
            if (v.phase > 1)
                v.phase -= 1;
        }
    }
    std::erase_if(voices,
                  [](const Voice& v) { return v.releasing && v.releasePos >= v.releaseDur; });
    const size_t k = voices.size();
    const double scale = k > 1 ? 1 / std::sqrt(static_cast<double>(k)) : 1;
    for (double& o : out)
        o = std::tanh(k > 1 ? o * scale : o);
}

std::shared_ptr<VoiceManager> NewVoiceManager(std::shared_ptr<const carrier::Carrier> carrier,
                                              double sampleRate) {
    return std::make_shared<VoiceManager>(std::move(carrier), sampleRate);
}

} // namespace engine
