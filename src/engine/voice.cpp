// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice.h"

#include "engine/stereo_field.h"
#include "engine/voice_pool.h"
#include "engine/voice_simd.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

// Turns note events into the carrier signal: each sounding voice steps a phase, the carriers'
// timbres are evaluated at it, and the result is weighted by the voice's gain and added to the
// output. Note calls and carrier changes alter shared state under one mutex, and rendering either
// holds that mutex or works on copies. A sample-by-sample path and a block path do the same job;
// both then drop finished voices, scale by the number left and apply tanh. Rendering moves phases,
// gains and release positions forward, so successive calls continue the sound.
double MidiNoteToFreq(uint8_t note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

VoiceManager::VoiceManager(std::shared_ptr<const carrier::Carrier> carrier, double sampleRate,
                           Path path)
    : voices(std::make_unique<VoicePool>()), sampleRate(sampleRate), path(path) {
    SetCarrier(std::move(carrier));
}

// Defined here, where VoicePool is a complete type, as unique_ptr needs that to delete it.
VoiceManager::~VoiceManager() = default;

void VoiceManager::NoteOn(uint8_t note, uint8_t velocity) {
    std::lock_guard lock(mu);
    bool fresh = false;
    voices->Start(note, velocity, releaseDur, fresh);
}

void VoiceManager::NoteOff(uint8_t note) {
    std::lock_guard lock(mu);
    // A note without a held voice is ignored.
    if (Voice* v = voices->Held(note))
        VoicePool::Release(*v, releaseDur);
}

void VoiceManager::AllNotesOff() {
    std::lock_guard lock(mu);
    voices->Clear();
}

// A null carrier becomes an empty list, with which the plain path renders silence.
void VoiceManager::SetCarrier(std::shared_ptr<const carrier::Carrier> carrier) {
    CarrierList list;
    if (carrier)
        list.push_back(std::move(carrier));
    SetCarriers(std::move(list));
}

void VoiceManager::SetCarriers(CarrierList list) {
    // renderPlain calls through every pointer in the list, so nulls must go first.
    std::erase(list, nullptr);
    // Built before locking to keep the locked part down to two swaps. The list and its sum change
    // together, so both paths use the same carriers. The old ones end up in the locals and are
    // destroyed after the lock is released, since it was declared last.
    carrier::CarrierSum sum(list);
    std::lock_guard lock(mu);
    std::swap(carriers, list);
    std::swap(carrierSum, sum);
}

std::vector<Voice> VoiceManager::ActiveVoices() const {
    std::lock_guard lock(mu);
    const std::span<const Voice> sounding = voices->Sounding();
    return {sounding.begin(), sounding.end()};
}

std::vector<double> VoiceManager::GenerateCarrier(int n) {
    // A negative count is treated as 0. The buffer starts at zero because voices are added into
    // it.
    std::vector<double> out(std::max(n, 0), 0.0);
    std::lock_guard lock(mu);
    render(*voices, carriers, carrierSum, out);
    return out;
}

// Renders what GenerateCarrier would give next without moving the live voices on: phases and
// release positions advance only in the copied pool.
std::vector<double> VoiceManager::PreviewCarrier(int n) const {
    std::vector<double> out(std::max(n, 0), 0.0);
    const auto copies = std::make_unique<VoicePool>();
    CarrierList carrierCopies;
    carrier::CarrierSum sumCopy;
    {
        std::lock_guard lock(mu);
        *copies = *voices;
        // The copied shared pointers keep the carriers alive if SetCarriers replaces them during
        // the unlocked render.
        carrierCopies = carriers;
        sumCopy = carrierSum;
    }
    render(*copies, carrierCopies, sumCopy, out);
    return out;
}

void VoiceManager::render(VoicePool& voices, const CarrierList& list,
                          const carrier::CarrierSum& sum, std::span<double> out) const {
    if (path == Path::Fast)
        renderFast(voices, sum, out);
    else
        renderPlain(voices, list, out);
}

void VoiceManager::renderPlain(VoicePool& voices, const CarrierList& carriers,
                               std::span<double> out) const {
    for (Voice& v : voices.Sounding()) {
        // Phase is counted in cycles, so 440 Hz at 44100 Hz advances by about 0.00998 per sample.
        const double step = v.freq / sampleRate;
        for (double& o : out) {
            double g = v.velocity;
            if (v.releasing) {
                // The position is read before it is advanced, so the first release sample still
                // has full velocity.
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
            // A phase of exactly 1 is kept until the next step. One subtraction is enough as long
            // as the step is at most 1.
            if (v.phase > 1)
                v.phase -= 1;
        }
    }
    // Counting follows removal, so voices that ended in this block no longer lower the level: with
    // 4 left the scale is 0.5, with one or none it is 1. renderFast keeps the same order.
    voices.RemoveFinished();
    const size_t k = voices.Count();
    const double scale = k > 1 ? 1 / std::sqrt(static_cast<double>(k)) : 1;
    for (double& o : out)
        o = std::tanh(k > 1 ? o * scale : o);
}

void VoiceManager::renderFast(VoicePool& voices, const carrier::CarrierSum& timbres,
                              std::span<double> out) const {
    AddVoices(voices.Sounding(), timbres, sampleRate, 1, out);
    voices.RemoveFinished();
    const size_t k = voices.Count();
    simd::ScaleTanh(out.data(), out.size(), k > 1 ? 1 / std::sqrt(static_cast<double>(k)) : 1);
}

// Each voice's phases come from the same additions, in the same order, as in the plain path,
// so they are bit for bit the same (a saw's jump at the wrap depends on it); only the timbres,
// the weighted sum and tanh run on vectors.
void VoiceManager::AddVoices(std::span<Voice> voices, const carrier::CarrierSum& timbres,
                             double sampleRate, double pitchFactor, std::span<double> out,
                             const VoicePitch& pitch, std::span<double> side) {
    // One row of Chunk phases for each voice in a group; rows stay Chunk apart even when the last
    // block is shorter.
    alignas(64) std::array<double, simd::TraceVoices * Chunk> phases;
    alignas(64) std::array<double, Chunk> sum;
    const bool everyMoves = pitch.ratios != nullptr || pitch.Detuned();
    auto sideAt = [&](size_t start) { return side.empty() ? nullptr : side.data() + start; };
    for (size_t start = 0; start < out.size(); start += Chunk) {
        const size_t len = std::min(Chunk, out.size() - start);
        for (size_t first = 0; first < voices.size(); first += simd::TraceVoices) {
            const std::span<Voice> some =
                voices.subspan(first, std::min(simd::TraceVoices, voices.size() - first));
            // Glides are checked again for each block, so a group returns to the shared trace once
            // all its voices are steady. One gliding voice sends its whole group through
            // addMoving.
            const bool moves =
                everyMoves || std::any_of(some.begin(), some.end(),
                                          [](const Voice& v) { return !v.glide.Steady(); });
            if (moves) {
                for (Voice& v : some) {
                    std::fill_n(sum.begin(), len, 0.0);
                    addMoving(v, timbres, sampleRate, pitchFactor, pitch, start, len, sum.data());
                    addWeightedByGain(v, sum.data(), out.data() + start, len, sideAt(start));
                }
                continue;
            }
            tracePhases(some, sampleRate, pitchFactor, phases.data(), len);
            for (size_t k = 0; k < some.size(); ++k) {
                Voice& v = some[k];
                // AddBlock adds to its target, so the previous voice's samples must be cleared
                // first.
                std::fill_n(sum.begin(), len, 0.0);
                timbres.AddBlock(v.freq * pitchFactor, std::span(phases).subspan(k * Chunk, len),
                                 std::span(sum).first(len));
                addWeightedByGain(v, sum.data(), out.data() + start, len, sideAt(start));
            }
        }
    }
}

void VoiceManager::addWeightedByGain(Voice& v, const double* sum, double* out, size_t len,
                                     double* side) {
    alignas(64) std::array<double, Chunk> gain;
    const std::span<double> g = std::span(gain).first(len);
    // Three cases: a shaped envelope supplies all gains; a release or unfinished attack is
    // computed per sample; otherwise the gain is constant and needs no buffer. A voice released
    // during its attack gets both ramps multiplied together.
    if (v.shaped) {
        shapedGains(v, g);
    } else if (v.releasing || v.attackPos < v.attackDur) {
        if (v.releasing)
            releaseGains(v, g);
        else
            std::fill(g.begin(), g.end(), v.velocity);
        attackGains(v, g);
    } else {
        v.envelope = v.velocity;
        simd::AddScaled(sum, v.velocity, out, len);
        if (side != nullptr)
            simd::AddScaled(sum, v.velocity * NotePan(v.note), side, len);
        return;
    }
    simd::AddWeighted(sum, gain.data(), out, len);
    if (side != nullptr) {
        const double pan = NotePan(v.note);
        // Panning may overwrite the gains only now, after they have been used for the main output.
        // The voice's envelope was stored earlier and stays free of pan.
        for (double& x : g)
            x *= pan;
        simd::AddWeighted(sum, gain.data(), side, len);
    }
}

// Phase by phase, each step taken at that sample's ratio; the copies share the voice's ratios
// times their own.
void VoiceManager::addMoving(Voice& v, const carrier::CarrierSum& timbres, double sampleRate,
                             double pitchFactor, const VoicePitch& pitch, size_t start, size_t len,
                             double* sum) {
    alignas(64) std::array<double, Chunk> ratio, phases;
    // The glide must advance once per sample, so its ratios are stored here and reused by the
    // detuned copies. Shared ratios are indexed from the start of the whole output, not of this
    // block.
    for (size_t i = 0; i < len; ++i)
        ratio[i] = (pitch.ratios != nullptr ? pitch.ratios[start + i] : 1.0) * v.glide.Next();
    const double step = v.freq * pitchFactor / sampleRate;
    auto trace = [&](double& phase, double copyRatio) {
        double p = phase;
        for (size_t i = 0; i < len; ++i) {
            phases[i] = p;
            p += step * copyRatio * ratio[i];
            // floor removes any number of whole cycles, so a large step that reaches 2.3 comes
            // back as 0.3.
            if (p >= 1)
                p -= std::floor(p);
        }
        phase = p;
        // The phases follow every sample's ratio, but AddBlock takes a single frequency, that of
        // the block's first sample.
        timbres.AddBlock(v.freq * pitchFactor * copyRatio * ratio[0], std::span(phases).first(len),
                         std::span(sum, len));
    };
    trace(v.phase, 1);
    if (!pitch.Detuned())
        return;
    trace(v.copyPhase[0], pitch.detune.down);
    trace(v.copyPhase[1], pitch.detune.up);
    // Scales the voice and its two copies together. This relies on the caller having cleared sum,
    // or earlier content would be scaled too.
    for (size_t i = 0; i < len; ++i)
        sum[i] *= pitch.detune.gain;
}

void VoiceManager::tracePhases(std::span<Voice> some, double sampleRate, double pitchFactor,
                               double* rows, size_t len) {
    // Phases and steps are gathered into plain arrays for the vector routine, and the advanced
    // phases are copied back so the next block continues from them.
    std::array<double, simd::TraceVoices> phase{}, step{};
    for (size_t k = 0; k < some.size(); ++k) {
        phase[k] = some[k].phase;
        step[k] = some[k].freq * pitchFactor / sampleRate;
    }
    simd::TracePhases(phase.data(), step.data(), some.size(), len, rows, Chunk);
    for (size_t k = 0; k < some.size(); ++k)
        some[k].phase = phase[k];
}

// Uses the plain path's formula: a releaseDur of 4 gives factors 1, 0.75, 0.5, 0.25 and then 0 for
// the rest of the block.
void VoiceManager::releaseGains(Voice& v, std::span<double> gains) {
    for (double& g : gains) {
        const int p = v.releasePos;
        v.releasePos = p + 1;
        const double r = static_cast<double>(p) / v.releaseDur;
        g = r >= 1 ? 0 : (1 - r) * v.velocity;
    }
    if (!gains.empty())
        v.envelope = gains.back();
}

void VoiceManager::shapedGains(Voice& v, std::span<double> gains) {
    for (double& g : gains) {
        g = v.velocity * v.adsr.Next();
        if (v.releasing)
            ++v.releasePos; // the release ends with the envelope's, on the same sample
    }
    // Keeps the last gain as the voice's current level; an empty block leaves it unchanged.
    if (!gains.empty())
        v.envelope = gains.back();
}

// Multiplies gains already filled in, so it must run after releaseGains or the constant fill. With
// an attackDur of 4 the factors are 0, 0.25, 0.5 and 0.75, and later samples stay as they were.
void VoiceManager::attackGains(Voice& v, std::span<double> gains) {
    if (v.attackPos >= v.attackDur)
        return;
    for (double& g : gains) {
        if (v.attackPos >= v.attackDur)
            break;
        g *= double(v.attackPos++) / v.attackDur;
    }
    // Replaces the level set by releaseGains, which did not include the attack; for a held voice
    // this is where the level is set.
    if (!gains.empty())
        v.envelope = gains.back();
}

std::shared_ptr<VoiceManager> NewVoiceManager(std::shared_ptr<const carrier::Carrier> carrier,
                                              double sampleRate, Path path) {
    return std::make_shared<VoiceManager>(std::move(carrier), sampleRate, path);
}

} // namespace engine
