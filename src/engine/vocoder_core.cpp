// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/vocoder_core.h"

#include "engine/envelope.h"
#include "engine/level_calibration.h"
#include "engine/vocoder.h"
#include "engine/voice_simd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define BRIMVALE_HAS_MXCSR 1
#endif

namespace engine {
namespace {

// `time` less `base` (0 or more), the far past held at the earliest time rather than wrapping
// round to the far future.
std::int64_t since(std::int64_t time, std::int64_t base) {
    return time < INT64_MIN + base ? INT64_MIN : time - base;
}

// A note's release until the options set one, in seconds: the release row's default.
constexpr double ReleaseSeconds = params::Release.def / 1000;
// The highest band edge as a share of the sample rate, so that the filters stay stable when a
// host runs below 44100 Hz; at 44100 Hz and above the layout is the usual 80 Hz to 12 kHz.
constexpr double HighestBandShare = VocoderHighHz / params::SampleRate;

// Where the automatic level's soft limit starts to bend: below it samples pass unchanged, so
// that speech keeps its loudness contour, and above it a tanh with matching slope takes the rest
// of the way towards 1 without reaching it.
constexpr double LimitKnee = 0.5;

double softLimit(double v) {
    const double a = std::abs(v);
    if (a <= LimitKnee)
        return v;
    return std::copysign(LimitKnee + (1 - LimitKnee) * std::tanh((a - LimitKnee) / (1 - LimitKnee)),
                         v);
}

// Flushes denormals to zero while it lives, so that a block after long silence, with filter
// states decaying towards zero, costs what a block of sound costs.
class DenormalsOff {
public:
#ifdef BRIMVALE_HAS_MXCSR
    DenormalsOff() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | FlushToZero | DenormalsAreZero);
    }
    ~DenormalsOff() {
        _mm_setcsr(saved);
    }

private:
    static constexpr unsigned FlushToZero = 0x8000;
    static constexpr unsigned DenormalsAreZero = 0x0040;
    unsigned saved;
#endif
};

} // namespace

SoundOptions SoundOptions::Clarity() {
    SoundOptions o;
    o.attackMs = 5;
    o.followAttackMs = 1;
    o.followReleaseMs = 3;
    o.levelAuto = true;
    o.unvoiced = 0.5;
    o.bandStages = 3;
    o.smoothEnvelope = true;
    return o;
}

VocoderCore::VocoderCore() = default;

void VocoderCore::Prepare(double rate, int largestBlock, std::span<const int> bandCounts, int bands,
                          const SoundOptions& options) {
    sampleRate = rate > 0 ? rate : params::SampleRate;
    releaseSamples = int(std::lround(ReleaseSeconds * sampleRate));
    ramp = Ramp(sampleRate);
    maxBlock = std::size_t(std::max(largestBlock, 1));
    carrierBuf.assign(maxBlock, 0.0);
    modBuf.assign(maxBlock, 0.0);
    vocBuf.assign(maxBlock, 0.0);
    for (auto* b : {&sideCarrierBuf, &sideVocBuf, &midBuf, &sideBuf})
        b->assign(maxBlock, 0.0);
    ratioBuf.assign(maxBlock, 0.0);

    const double high = std::min(VocoderHighHz, HighestBandShare * sampleRate);
    bankCounts.clear();
    for (int c : bandCounts)
        bankCounts.push_back(std::clamp(c, 0, MaxBands));
    if (bankCounts.empty())
        bankCounts.push_back(int(params::Bands.def));
    banks.clear();
    banks.resize(bankCounts.size());
    layouts.clear();
    for (std::size_t i = 0; i < banks.size(); ++i) {
        layouts.push_back(ComputeBands(bankCounts[i], VocoderLowHz, high));
        banks[i].Assign(layouts[i], sampleRate, EnvelopeAttackSeconds, EnvelopeReleaseSeconds);
    }
    sideBanks.clear();
    sideBanks.resize(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i)
        sideBanks[i].Assign(layouts[i], sampleRate, EnvelopeAttackSeconds, EnvelopeReleaseSeconds);
    // The unvoiced path's share is set at the default band count, whichever counts are prepared.
    simd::BandLanes reference;
    reference.Assign(ComputeBands(int(params::Bands.def), VocoderLowHz, high), sampleRate,
                     EnvelopeAttackSeconds, EnvelopeReleaseSeconds);
    calibration.Measure(banks, reference, sampleRate);
    unvoicedShaper.Prepare(sampleRate);
    sound = SoundOptions();
    frozen = false;
    shape = CarrierShape();
    glideSamples = 0;
    gate.Prepare(sampleRate);
    gate.SetThreshold(sound.gateDb);
    field.Prepare(sampleRate);
    field.Set(sound.width, sound.ensemble);
    voiceHighPass.Set(ToneFilter::Mode::HighPass, VoiceHighPassHz, std::numbers::sqrt2 / 2,
                      sampleRate);

    const std::vector<std::string> names = carrier::PresetNames();
    carrierSums.clear();
    for (std::uint32_t mask = 0; mask < (1u << names.size()); ++mask) {
        CarrierList list;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (mask & (1u << i))
                list.push_back(carrier::NewCarrier(names[i]));
        carrierSums.emplace_back(list);
    }
    Reset();
    Apply(CoreEvent::Make(CoreEvent::Type::Bands, bands));
    for (const CoreEvent& e : CoreEvent::Sound(options))
        applySound(e, 0);
    field.Reset(); // at the options' width and ensemble from the first sample
    publish();
}

void VocoderCore::Reset() {
    pool.Clear();
    sustained.fill(false);
    pedal = false;
    pitchFactor = 1;
    bendSemitones = 0;
    lastNote = -1;
    shape.tone.Reset();
    shape.sideTone.Reset();
    shape.vibrato.Reset();
    shape.vibrato.SetModWheel(0);
    for (simd::BandLanes& b : banks)
        b.ResetStates();
    scale = Glide();
    scale.target = 0; // silent: the first voices start at their own scale
    makeup.Set(makeup.target, 0);
    limiter.Set(limiter.target, 0);
    unvoiced.Set(unvoiced.target, 0);
    unvoicedShaper.Reset();
    gate.Reset();
    voiceHighPass.Reset();
    setFreeze(false);
    field.Reset();
    sideLive = false;
    if (pendingStages != 0)
        switchStages(pendingStages);
    stageFade.Set(1, 0);
}

CoreMix VocoderCore::Mix() const {
    return {volume.load(std::memory_order_relaxed), voiceMix.load(std::memory_order_relaxed),
            micGain.load(std::memory_order_relaxed)};
}

bool VocoderCore::Send(Producer from, const CoreEvent& e) {
    if (inboxes[std::size_t(from)].Push(e))
        return true;
    dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void VocoderCore::Process(std::span<double> out, std::span<const double> modulator,
                          const CoreMix& mix, std::span<const CoreEvent> events) {
    process(out, {}, modulator, mix, events);
}

void VocoderCore::ProcessStereo(std::span<double> left, std::span<double> right,
                                std::span<const double> modulator, const CoreMix& mix,
                                std::span<const CoreEvent> events) {
    const std::size_t n = std::min(left.size(), right.size());
    process(left.first(n), right.first(n), modulator, mix, events);
}

void VocoderCore::process(std::span<double> out, std::span<double> right,
                          std::span<const double> modulator, const CoreMix& mix,
                          std::span<const CoreEvent> events) {
    const DenormalsOff guard;
    if (modulator.size() < out.size())
        modulator = {};
    if (out.empty()) {
        std::size_t next = 0;
        applyDue(events, next, 0, clock.load(std::memory_order_relaxed), 0);
    }
    for (std::size_t start = 0; start < out.size(); start += maxBlock) {
        const std::size_t len = std::min(maxBlock, out.size() - start);
        processPiece(out.subspan(start, len), right.empty() ? right : right.subspan(start, len),
                     modulator.empty() ? modulator : modulator.subspan(start, len), mix, events,
                     std::int64_t(start));
    }
    publish();
}

void VocoderCore::processPiece(std::span<double> out, std::span<double> right,
                               std::span<const double> modulator, const CoreMix& mix,
                               std::span<const CoreEvent> events, std::int64_t offsetBase) {
    const std::size_t n = out.size();
    const std::int64_t blockStart = clock.load(std::memory_order_relaxed);
    const bool vocode = !modulator.empty() && mix.voiceMix > 0;
    const bool stereo = !right.empty();
    const std::span<double> car = std::span(carrierBuf).first(n);
    const std::span<double> voc = std::span(vocBuf).first(n);
    std::fill(car.begin(), car.end(), 0.0);
    if (vocode) {
        std::fill(voc.begin(), voc.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i)
            modBuf[i] = modulator[i] * mix.micGain;
    }
    // The mono sound, the same expression in both outputs so that width 0 keeps every bit.
    auto mixInto = [&](std::span<double> dst, const double* c, const double* v) {
        if (vocode) {
            for (std::size_t i = 0; i < dst.size(); ++i)
                dst[i] = ((1 - mix.voiceMix) * c[i] + v[i] * mix.voiceMix) * mix.volume;
        } else {
            for (std::size_t i = 0; i < dst.size(); ++i)
                dst[i] = c[i] * mix.volume;
        }
    };
    // Events from earlier pieces of this call were applied already.
    std::size_t next = 0;
    while (next < events.size() && events[next].time < offsetBase)
        ++next;
    for (std::size_t pos = 0; pos < n;) {
        const std::int64_t due = applyDue(events, next, offsetBase, blockStart, std::int64_t(pos));
        changeStagesInSilence(vocode);
        std::size_t end = std::size_t(std::clamp<std::int64_t>(due, pos + 1, n));
        if (pendingStages != 0)
            end = std::min(end, pos + std::size_t(std::max(stageFade.left, 1)));
        const std::size_t len = end - pos;
        // The side is made only while the field is wider than nothing.
        const bool spread = stereo && !field.Mono();
        const std::span<double> carSide =
            spread ? std::span(sideCarrierBuf).subspan(pos, len) : std::span<double>();
        const std::span<double> vocSide =
            spread && vocode ? std::span(sideVocBuf).subspan(pos, len) : std::span<double>();
        std::fill(carSide.begin(), carSide.end(), 0.0);
        std::fill(vocSide.begin(), vocSide.end(), 0.0);
        renderVoices(pool, carrierSums[carrierMask], sampleRate, pitchFactor, scale, attackSamples,
                     shape, ratioBuf, car.subspan(pos, len), carSide);
        if (vocode) {
            cleanVoice(modBuf.data() + pos, len);
            if (spread)
                sideBanks[bank].Follow(banks[bank], !sideLive);
            simd::ProcessBands(banks[bank], modBuf.data() + pos, car.data() + pos, voc.data() + pos,
                               len);
            if (spread)
                simd::ProcessBands(sideBanks[bank], modBuf.data() + pos, carSide.data(),
                                   vocSide.data(), len);
            shapeVocoded(voc.subspan(pos, len), modBuf.data() + pos, vocSide);
        }
        sideLive = spread && vocode;
        if (stereo) {
            const std::span<double> mid = std::span(midBuf).first(len);
            const std::span<double> side = std::span(sideBuf).first(len);
            mixInto(mid, car.data() + pos, voc.data() + pos);
            if (spread)
                mixInto(side, carSide.data(), vocSide.data());
            else
                std::fill(side.begin(), side.end(), 0.0);
            field.Process(mid, side, out.subspan(pos, len), right.subspan(pos, len));
        }
        pos = end;
    }
    if (!stereo)
        mixInto(out, car.data(), voc.data());
    clock.store(blockStart + std::int64_t(n), std::memory_order_release);
}

// Applies every event due at or before `pos` (an offset within the piece) and returns the
// offset of the next one still waiting, or a large number when none is.
std::int64_t VocoderCore::applyDue(std::span<const CoreEvent> events, std::size_t& next,
                                   std::int64_t offsetBase, std::int64_t blockStart,
                                   std::int64_t pos) {
    std::int64_t nextDue = INT64_MAX;
    for (; next < events.size(); ++next) {
        const std::int64_t at = since(events[next].time, offsetBase);
        if (at > pos) {
            nextDue = at;
            break;
        }
        Apply(events[next]);
    }
    for (auto& inbox : inboxes) {
        while (const CoreEvent* e = inbox.Peek()) {
            const std::int64_t at = since(e->time, blockStart);
            if (at > pos) {
                nextDue = std::min(nextDue, at);
                break;
            }
            Apply(*e);
            inbox.Pop();
        }
    }
    return nextDue;
}

// The voice's high-pass, then its gate, for the bands and the unvoiced path alike; nothing while
// both are off.
void VocoderCore::cleanVoice(double* mod, std::size_t n) {
    if (sound.voiceHighpass)
        voiceHighPass.Process(std::span(mod, n));
    if (sound.gateDb > SoundOptions::GateOffDb)
        gate.Process(std::span(mod, n));
}

// The automatic level's gain and the unvoiced path, sample by sample; nothing at all while both
// rest at their neutral values, so that the defined sound stays exact.
void VocoderCore::shapeVocoded(std::span<double> voc, const double* mod, std::span<double> side) {
    if (makeup.Steady() && makeup.now == 1 && limiter.Steady() && limiter.now == 0 &&
        unvoiced.Steady() && unvoiced.now == 0 && stageFade.Steady() && stageFade.now == 1)
        return;
    for (std::size_t i = 0; i < voc.size(); ++i) {
        double v = voc[i];
        // The filter runs only while the path is open; it opens from an amount of 0, so the
        // states it kept from an earlier opening fade in unheard. Its amount follows the band
        // count (unvoicedAmount), so that the makeup leaves it one share of the vocoded part.
        if (!unvoiced.Steady() || unvoiced.now != 0) {
            const double amount = unvoiced.Next();
            v += amount * UnvoicedShaper::Gain * unvoicedShaper.Next(mod[i]);
        }
        const double gain = makeup.Next() * stageFade.Next();
        v *= gain;
        const double unlimited = v;
        const double limit = limiter.Next();
        if (limit != 0)
            v += limit * (softLimit(v) - v);
        voc[i] = v;
        if (!side.empty())
            side[i] *= unlimited == 0 ? gain : gain * v / unlimited;
    }
}

void VocoderCore::applySound(const CoreEvent& e, int rampSamples) {
    using Type = CoreEvent::Type;
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    switch (e.type) {
    case Type::Attack:
        sound.attackMs = std::clamp(finite(e.amount, 0), 0.0, SoundOptions::MaxAttackMs);
        attackSamples = int(std::lround(sound.attackMs / 1000 * sampleRate));
        break;
    case Type::FollowAttack:
        setFollow(e.amount, sound.followReleaseMs);
        break;
    case Type::FollowRelease:
        setFollow(sound.followAttackMs, e.amount);
        break;
    case Type::Level:
        sound.levelAuto = e.number != 0;
        makeup.Set(sound.levelAuto ? bankMakeupNow() : 1.0, rampSamples);
        limiter.Set(sound.levelAuto ? 1.0 : 0.0, rampSamples);
        break;
    case Type::Unvoiced:
        sound.unvoiced = std::clamp(finite(e.amount, 0), 0.0, 1.0);
        unvoiced.Set(unvoicedAmount(), rampSamples);
        break;
    case Type::Formant:
        setFormant(e.amount);
        break;
    case Type::Envelope:
        // The followers carry on from where they are: the two detectors read a band within
        // some 2 dB of each other, and the followers glide between them.
        sound.smoothEnvelope = e.number != 0;
        for (simd::BandLanes& b : banks)
            b.SetSmoothEnvelope(sound.smoothEnvelope);
        break;
    case Type::Gate: {
        const bool was = sound.gateDb > SoundOptions::GateOffDb;
        sound.gateDb =
            std::clamp(finite(e.amount, SoundOptions::GateOffDb), SoundOptions::GateOffDb, 0.0);
        gate.SetThreshold(sound.gateDb);
        // A gate that comes on starts closed, with a detector that has heard nothing.
        if (!was)
            gate.Reset();
        break;
    }
    case Type::Decay:
        sound.decayMs = std::clamp(finite(e.amount, 0), 0.0, SoundOptions::MaxDecayMs);
        decaySamples = int(std::lround(sound.decayMs / 1000 * sampleRate));
        break;
    case Type::SustainLevel:
        sound.sustain = std::clamp(finite(e.amount, 1), 0.0, 1.0);
        break;
    case Type::Release:
        sound.releaseMs = std::clamp(finite(e.amount, params::Release.def),
                                     SoundOptions::MinReleaseMs, SoundOptions::MaxReleaseMs);
        releaseSamples = int(std::lround(sound.releaseMs / 1000 * sampleRate));
        break;
    case Type::Width:
        sound.width = params::Width.Within(e.amount);
        field.Set(sound.width, sound.ensemble);
        break;
    case Type::Ensemble:
        sound.ensemble = params::Ensemble.Within(e.amount);
        field.Set(sound.width, sound.ensemble);
        break;
    case Type::Brightness:
        sound.brightness = params::Brightness.Within(e.amount);
        setTone();
        break;
    case Type::Resonance:
        sound.resonance = params::Resonance.Within(e.amount);
        setTone();
        break;
    case Type::Detune:
        sound.detuneCents = params::Detune.Within(e.amount);
        shape.detune = MakeDetune(sound.detuneCents);
        break;
    case Type::GlideTime:
        sound.glideMs = params::GlideTime.Within(e.amount);
        glideSamples = int(std::lround(sound.glideMs / 1000 * sampleRate));
        break;
    case Type::VibratoRate:
        sound.vibratoHz = params::VibratoRate.Within(e.amount);
        shape.vibrato.Set(sound.vibratoHz, sound.vibratoCents, sampleRate);
        break;
    case Type::VibratoDepth:
        sound.vibratoCents = params::VibratoDepth.Within(e.amount);
        shape.vibrato.Set(sound.vibratoHz, sound.vibratoCents, sampleRate);
        break;
    case Type::BendRange:
        sound.bendRange =
            std::clamp(e.number, int(params::BendRange.min), int(params::BendRange.max));
        pitchFactor = std::exp2(bendSemitones * (sound.bendRange / params::BendRange.def) / 12);
        break;
    case Type::VoiceHighpass:
        if (e.number != 0 && !sound.voiceHighpass)
            voiceHighPass.Reset();
        sound.voiceHighpass = e.number != 0;
        break;
    case Type::BandStages:
        if (rampSamples > 0) {
            // Out while the stages change, then back in (changeStagesInSilence); a change back
            // before the silence only turns the fade round.
            const int want = std::clamp(e.number, 1, SoundOptions::MaxBandStages);
            pendingStages = want == sound.bandStages ? 0 : want;
            const double to = pendingStages == 0 ? 1 : 0;
            if (stageFade.target != to)
                stageFade.Set(to, std::max(1, int(std::abs(to - stageFade.now) * rampSamples / 2)));
            break;
        }
        switchStages(e.number);
        stageFade.Set(1, 0);
        break;
    default:
        break;
    }
}

// Sets every bank's filters in series at once, with the level measured for them; nothing
// waits for a fade after it.
void VocoderCore::switchStages(int stages) {
    pendingStages = 0;
    sound.bandStages = std::clamp(stages, 1, SoundOptions::MaxBandStages);
    for (simd::BandLanes& b : banks)
        b.SetStages(std::size_t(sound.bandStages));
    if (sound.levelAuto)
        makeup.Set(bankMakeupNow(), 0);
    if (sound.unvoiced != 0)
        unvoiced.Set(unvoicedAmount(), 0);
}

// Once the fade has taken the vocoded part to silence (or at once when nothing is vocoded),
// changes the stages, with the level set for them, and fades back in.
void VocoderCore::changeStagesInSilence(bool vocode) {
    if (pendingStages == 0 || (vocode && !(stageFade.Steady() && stageFade.now == 0)))
        return;
    switchStages(pendingStages);
    stageFade.Set(1, vocode ? ramp.Samples() / 2 : 0);
}

std::vector<double> VocoderCore::LevelMakeups(int stages) const {
    return calibration.Makeups(std::clamp(stages, 1, SoundOptions::MaxBandStages));
}

// The unvoiced path's gain on the bank in use: the bank's vocoded level falls with fewer bands
// (its makeup rises), and the path falls with it, so that it keeps one share of the vocoded part
// at every band count, the one it has at 16 bands.
double VocoderCore::unvoicedAmount() const {
    return sound.unvoiced == 0
               ? 0
               : sound.unvoiced * calibration.Reference(sound.bandStages) / bankMakeupNow();
}

// Rewrites every bank's follower coefficients; the envelopes carry on from where they are.
void VocoderCore::setFollow(double attackMs, double releaseMs) {
    auto ms = [](double v, double fallback) {
        return std::isfinite(v)
                   ? std::clamp(v, SoundOptions::MinFollowMs, SoundOptions::MaxFollowMs)
                   : fallback;
    };
    attackMs = ms(attackMs, sound.followAttackMs);
    releaseMs = ms(releaseMs, sound.followReleaseMs);
    if (attackMs == sound.followAttackMs && releaseMs == sound.followReleaseMs)
        return;
    sound.followAttackMs = attackMs;
    sound.followReleaseMs = releaseMs;
    writeFollowCoefficients();
}

void VocoderCore::writeFollowCoefficients() {
    const EnvelopeFollower f =
        NewEnvelopeFollower(sound.followAttackMs / 1000, sound.followReleaseMs / 1000, sampleRate);
    for (simd::BandLanes& b : banks) {
        std::fill_n(b.RowData(simd::BandLanes::Attack), b.Count(), frozen ? 1.0 : f.AttackCoeff());
        std::fill_n(b.RowData(simd::BandLanes::Release), b.Count(),
                    frozen ? 1.0 : f.ReleaseCoeff());
    }
}

// The voices' low-pass runs only below full brightness; it starts from rest when it comes on.
void VocoderCore::setTone() {
    const bool on = sound.brightness < 1;
    if (on && !shape.toneOn) {
        shape.tone.Reset();
        shape.sideTone.Reset();
    }
    shape.toneOn = on;
    for (ToneFilter* f : {&shape.tone, &shape.sideTone})
        f->Set(ToneFilter::Mode::LowPass, BrightnessCutoffHz(sound.brightness),
               ResonanceQ(sound.resonance), sampleRate);
}

void VocoderCore::setFreeze(bool on) {
    if (on == frozen)
        return;
    frozen = on;
    writeFollowCoefficients();
}

// Moves every bank's synthesis filters by `semitones`, none above the bank's highest band, with
// their quality kept; the filters' states carry on.
void VocoderCore::setFormant(double semitones) {
    semitones = std::isfinite(semitones) ? std::clamp(semitones, -SoundOptions::MaxFormantSemitones,
                                                      SoundOptions::MaxFormantSemitones)
                                         : 0.0;
    if (semitones == sound.formantSemitones)
        return;
    sound.formantSemitones = semitones;
    const double ratio = std::exp2(semitones / 12);
    for (std::size_t i = 0; i < banks.size(); ++i) {
        if (layouts[i].empty())
            continue;
        const double top = layouts[i].back().Center;
        for (std::size_t j = 0; j < layouts[i].size(); ++j) {
            const double center = std::min(layouts[i][j].Center * ratio, top);
            banks[i].RowData(simd::BandLanes::SynthesisF)[j] =
                NewBandPassFilter(center, layouts[i][j].Bandwidth, sampleRate).F();
        }
    }
}

void VocoderCore::Apply(const CoreEvent& e) {
    using Type = CoreEvent::Type;
    switch (e.type) {
    case Type::NoteOn:
        if (e.velocity == 0)
            noteOff(e.note);
        else
            noteOn(e.note, e.velocity);
        break;
    case Type::NoteOff:
        noteOff(e.note);
        break;
    case Type::ReleaseAll:
        for (Voice& v : pool.Sounding())
            if (!v.releasing)
                releaseVoice(v);
        sustained.fill(false);
        break;
    case Type::SoundOff:
        pool.Clear();
        sustained.fill(false);
        break;
    case Type::Sustain:
        pedal = e.number != 0;
        if (!pedal) {
            for (Voice& v : pool.Sounding())
                if (sustained[v.note] && !v.releasing)
                    releaseVoice(v);
            sustained.fill(false);
        }
        break;
    case Type::PitchBend:
        bendSemitones = std::isfinite(e.amount) ? std::clamp(e.amount, -48.0, 48.0) : 0.0;
        pitchFactor = std::exp2(bendSemitones * (sound.bendRange / params::BendRange.def) / 12);
        break;
    case Type::ModWheel:
        shape.vibrato.SetModWheel(std::isfinite(e.amount) ? e.amount : 0.0);
        break;
    case Type::Carriers:
        carrierMask = std::uint32_t(e.number) & std::uint32_t(carrierSums.size() - 1);
        break;
    case Type::Bands: {
        // Measured in double: a count's distance from INT_MIN does not fit an int.
        switchBank(params::NearestIndex(bankCounts, double(e.number)));
        sideLive = false;
        bandsInUse.store(bankCounts[bank], std::memory_order_relaxed);
        if (sound.levelAuto)
            makeup.Set(bankMakeupNow(), ramp.Samples());
        if (sound.unvoiced != 0)
            unvoiced.Set(unvoicedAmount(), ramp.Samples());
        break;
    }
    case Type::Freeze:
        setFreeze(e.number != 0);
        break;
    default:
        if (SoundFieldFor(e.type) != nullptr)
            applySound(e, ramp.Samples());
        break;
    }
}

// The new bank starts from zero; frozen, it would then stay silent, so it takes the levels the
// old bank holds instead. A band reads the voice's level per square root of a hertz times its
// peak gain (its quality, centre over width) times the square root of its width; that density is
// what carries over, read at each new band's centre between the old bands' (on a log scale) and
// held beyond the outer ones.
void VocoderCore::switchBank(std::size_t to) {
    const std::size_t from = bank;
    bank = to;
    banks[to].ResetStates();
    if (!frozen || from == to || layouts[from].empty())
        return;
    const std::vector<BandSpec>& old = layouts[from];
    const double* held = banks[from].RowData(simd::BandLanes::Envelope);
    double* level = banks[to].RowData(simd::BandLanes::Envelope);
    auto reads = [](const BandSpec& b) { return b.Center / std::sqrt(b.Bandwidth); };
    auto density = [&](std::size_t i) { return held[i] / reads(old[i]); };
    for (std::size_t j = 0; j < layouts[to].size(); ++j) {
        const double f = layouts[to][j].Center;
        std::size_t hi = 0;
        while (hi < old.size() && old[hi].Center < f)
            ++hi;
        double d = 0;
        if (hi == 0 || hi == old.size()) {
            d = density(hi == 0 ? 0 : old.size() - 1);
        } else {
            const double t =
                std::log(f / old[hi - 1].Center) / std::log(old[hi].Center / old[hi - 1].Center);
            d = density(hi - 1) + t * (density(hi) - density(hi - 1));
        }
        level[j] = d * reads(layouts[to][j]);
    }
}

void VocoderCore::noteOn(std::uint8_t note, std::uint8_t velocity) {
    sustained[note] = false;
    bool fresh = false;
    Voice& v = pool.Start(note, velocity, releaseSamples, fresh);
    if (!fresh) {
        lastNote = note;
        if (v.shaped)
            v.adsr.NoteOn();
        return;
    }
    v.attackDur = attackSamples;
    if (glideSamples > 0 && lastNote >= 0)
        v.glide.Start(lastNote, note, glideSamples);
    lastNote = note;
    // A decay or a sustain below full takes the voice through the whole envelope; otherwise it
    // keeps the plain attack and release, bit for bit.
    if (decaySamples > 0 || sound.sustain < 1) {
        v.shaped = true;
        v.adsr.Set(attackSamples, decaySamples, sound.sustain, releaseSamples);
        v.adsr.NoteOn();
    }
}

void VocoderCore::noteOff(std::uint8_t note) {
    if (Voice* v = pool.Held(note)) {
        if (pedal)
            sustained[note] = true;
        else
            releaseVoice(*v);
    }
}

void VocoderCore::releaseVoice(Voice& v) {
    VoicePool::Release(v, releaseSamples);
    if (v.shaped) {
        // The release as it is now, so that the envelope ends where the voice does.
        v.adsr.Set(v.attackDur, decaySamples, sound.sustain, releaseSamples);
        v.adsr.NoteOff();
    }
}

void VocoderCore::renderVoices(VoicePool& pool, const carrier::CarrierSum& timbres,
                               double sampleRate, double pitchFactor, Glide& scale,
                               int attackSamples, CarrierShape& shape, std::span<double> scratch,
                               std::span<double> out, std::span<double> side) {
    for (std::size_t pos = 0; pos < out.size();) {
        pool.RemoveFinished();
        const std::span<Voice> voices = pool.Sounding();
        const std::size_t count = voices.size();
        if (count == 0) {
            scale = Glide();
            scale.target = 0; // no scale is 0: the next voices start at their own, unglided
            return;           // silence: the block was zeroed, and tanh(0) is 0
        }
        // The voice count, and with it the scale, holds until the next release ends.
        std::size_t len = out.size() - pos;
        for (const Voice& v : voices)
            if (v.releasing)
                len = std::min(len, std::size_t(v.releaseDur - v.releasePos));
        const std::span<double> segment = out.subspan(pos, len);
        const std::span<double> sideSegment = side.empty() ? side : side.subspan(pos, len);
        VoicePitch pitch{.detune = shape.detune};
        if (!shape.vibrato.Off()) {
            for (std::size_t i = 0; i < len; ++i)
                scratch[i] = shape.vibrato.Next();
            pitch.ratios = scratch.data();
        }
        VoiceManager::AddVoices(voices, timbres, sampleRate, pitchFactor, segment, pitch,
                                sideSegment);
        if (shape.toneOn) {
            shape.tone.Process(segment);
            if (!sideSegment.empty())
                shape.sideTone.Process(sideSegment);
        }
        const double target = count > 1 ? 1 / std::sqrt(double(count)) : 1;
        if (target != scale.target)
            scale.Set(target, scale.target == 0 ? 0 : attackSamples);
        // While the scale glides each sample takes its own, and tanh then sees it at 1.
        std::size_t gliding = 0;
        for (; gliding < len && !scale.Steady(); ++gliding) {
            const double s = scale.Next();
            segment[gliding] *= s;
            if (!sideSegment.empty())
                sideSegment[gliding] *= s;
        }
        // The side follows the sum's scale and its soft limit's gain at each sample.
        for (std::size_t i = 0; i < sideSegment.size(); ++i) {
            const double k = i < gliding ? 1 : target;
            const double x = segment[i] * k;
            sideSegment[i] *= x == 0 ? k : k * std::tanh(x) / x;
        }
        simd::ScaleTanh(segment.data(), gliding, 1);
        simd::ScaleTanh(segment.data() + gliding, len - gliding, target);
        pos += len;
    }
    pool.RemoveFinished();
}

void VocoderCore::publish() {
    CoreSnapshot& s = snapshots.Back();
    s.clock = clock.load(std::memory_order_relaxed);
    s.carriers = carrierMask;
    s.pitchFactor = pitchFactor;
    s.voices = pool;
    s.scale = scale;
    s.attackSamples = attackSamples;
    s.shape = shape;
    snapshots.Publish();
}

CoreSnapshot VocoderCore::Snapshot() const {
    std::lock_guard lock(readerMu);
    return snapshots.Latest();
}

std::vector<Voice> VocoderCore::ActiveVoices() const {
    const CoreSnapshot s = Snapshot();
    const std::span<const Voice> voices = s.voices.Sounding();
    return {voices.begin(), voices.end()};
}

std::vector<double> VocoderCore::PreviewCarrier(int n) const {
    std::vector<double> out(std::size_t(std::max(n, 0)), 0.0);
    if (carrierSums.empty())
        return out;
    CoreSnapshot s = Snapshot();
    std::vector<double> ratios(out.size());
    renderVoices(s.voices, carrierSums[s.carriers], sampleRate, s.pitchFactor, s.scale,
                 s.attackSamples, s.shape, ratios, out);
    return out;
}

} // namespace engine
