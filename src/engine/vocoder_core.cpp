#include "engine/vocoder_core.h"

#include "engine/vocoder.h"
#include "engine/voice_simd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define BRIMVALE_HAS_MXCSR 1
#endif

namespace engine {
namespace {

// A note's release, in seconds (2205 samples at 44100 Hz).
constexpr double releaseSeconds = 0.05;
// The highest band edge as a share of the sample rate, so that the filters stay stable when a
// host runs below 44100 Hz; at 44100 Hz and above the layout is the usual 80 Hz to 12 kHz.
constexpr double highestBandShare = VocoderHighHz / 44100;

// Flushes denormals to zero while it lives, so that a block after long silence, with filter
// states decaying towards zero, costs what a block of sound costs.
class DenormalsOff {
public:
#ifdef BRIMVALE_HAS_MXCSR
    DenormalsOff() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | flushToZero | denormalsAreZero);
    }
    ~DenormalsOff() {
        _mm_setcsr(saved);
    }

private:
    static constexpr unsigned flushToZero = 0x8000;
    static constexpr unsigned denormalsAreZero = 0x0040;
    unsigned saved;
#endif
};

} // namespace

CoreEvent CoreEvent::NoteOn(std::uint8_t note, std::uint8_t velocity, std::int64_t time) {
    CoreEvent e;
    e.type = Type::NoteOn;
    e.note = note;
    e.velocity = velocity;
    e.time = time;
    return e;
}

CoreEvent CoreEvent::NoteOff(std::uint8_t note, std::int64_t time) {
    CoreEvent e;
    e.type = Type::NoteOff;
    e.note = note;
    e.time = time;
    return e;
}

CoreEvent CoreEvent::Make(Type type, std::int32_t number, double amount, std::int64_t time) {
    CoreEvent e;
    e.type = type;
    e.number = number;
    e.amount = amount;
    e.time = time;
    return e;
}

VocoderCore::VocoderCore() = default;

void VocoderCore::Prepare(double rate, int largestBlock, std::span<const int> bandCounts,
                          int bands) {
    sampleRate = rate > 0 ? rate : 44100;
    releaseSamples = int(std::lround(releaseSeconds * sampleRate));
    maxBlock = std::size_t(std::max(largestBlock, 1));
    carrierBuf.assign(maxBlock, 0.0);
    modBuf.assign(maxBlock, 0.0);
    vocBuf.assign(maxBlock, 0.0);

    const double high = std::min(VocoderHighHz, highestBandShare * sampleRate);
    bankCounts.clear();
    for (int c : bandCounts)
        bankCounts.push_back(std::clamp(c, 0, MaxBands));
    if (bankCounts.empty())
        bankCounts.push_back(16);
    banks.clear();
    banks.resize(bankCounts.size());
    for (std::size_t i = 0; i < banks.size(); ++i)
        banks[i].Assign(ComputeBands(bankCounts[i], VocoderLowHz, high), sampleRate,
                        EnvelopeAttackSeconds, EnvelopeReleaseSeconds);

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
    publish();
}

void VocoderCore::Reset() {
    count = 0;
    sustained.fill(false);
    pedal = false;
    pitchFactor = 1;
    for (simd::BandLanes& b : banks)
        b.ResetStates();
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
    const DenormalsOff guard;
    if (modulator.size() < out.size())
        modulator = {};
    if (out.empty()) {
        std::size_t next = 0;
        applyDue(events, next, 0, clock.load(std::memory_order_relaxed), 0);
    }
    for (std::size_t start = 0; start < out.size(); start += maxBlock) {
        const std::size_t len = std::min(maxBlock, out.size() - start);
        processPiece(out.subspan(start, len),
                     modulator.empty() ? modulator : modulator.subspan(start, len), mix, events,
                     std::int64_t(start));
    }
    publish();
}

void VocoderCore::processPiece(std::span<double> out, std::span<const double> modulator,
                               const CoreMix& mix, std::span<const CoreEvent> events,
                               std::int64_t offsetBase) {
    const std::size_t n = out.size();
    const std::int64_t blockStart = clock.load(std::memory_order_relaxed);
    const bool vocode = !modulator.empty() && mix.voiceMix > 0;
    const std::span<double> car = std::span(carrierBuf).first(n);
    const std::span<double> voc = std::span(vocBuf).first(n);
    std::fill(car.begin(), car.end(), 0.0);
    if (vocode) {
        std::fill(voc.begin(), voc.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i)
            modBuf[i] = modulator[i] * mix.micGain;
    }
    // Events from earlier pieces of this call were applied already.
    std::size_t next = 0;
    while (next < events.size() && events[next].time < offsetBase)
        ++next;
    for (std::size_t pos = 0; pos < n;) {
        const std::int64_t due = applyDue(events, next, offsetBase, blockStart, std::int64_t(pos));
        const std::size_t end = std::size_t(std::clamp<std::int64_t>(due, pos + 1, n));
        renderVoices(voices, count, carrierSums[carrierMask], sampleRate, pitchFactor,
                     car.subspan(pos, end - pos));
        if (vocode)
            simd::ProcessBands(banks[bank], modBuf.data() + pos, car.data() + pos, voc.data() + pos,
                               end - pos);
        pos = end;
    }
    if (vocode) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = ((1 - mix.voiceMix) * car[i] + voc[i] * mix.voiceMix) * mix.volume;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = car[i] * mix.volume;
    }
    clock.store(blockStart + std::int64_t(n), std::memory_order_release);
}

// Applies every event due at or before `pos` (an offset within the piece) and returns the
// offset of the next one still waiting, or a large number when none is.
std::int64_t VocoderCore::applyDue(std::span<const CoreEvent> events, std::size_t& next,
                                   std::int64_t offsetBase, std::int64_t blockStart,
                                   std::int64_t pos) {
    std::int64_t nextDue = INT64_MAX;
    for (; next < events.size(); ++next) {
        const std::int64_t at = events[next].time - offsetBase;
        if (at > pos) {
            nextDue = at;
            break;
        }
        Apply(events[next]);
    }
    for (auto& inbox : inboxes) {
        while (const CoreEvent* e = inbox.Peek()) {
            const std::int64_t at = e->time - blockStart;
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
        for (Voice& v : sounding())
            if (!v.releasing)
                releaseVoice(v);
        sustained.fill(false);
        break;
    case Type::SoundOff:
        count = 0;
        sustained.fill(false);
        break;
    case Type::Sustain:
        pedal = e.number != 0;
        if (!pedal) {
            for (Voice& v : sounding())
                if (sustained[v.note] && !v.releasing)
                    releaseVoice(v);
            sustained.fill(false);
        }
        break;
    case Type::PitchBend:
        pitchFactor =
            std::isfinite(e.amount) ? std::exp2(std::clamp(e.amount, -48.0, 48.0) / 12) : 1.0;
        break;
    case Type::Carriers:
        carrierMask = std::uint32_t(e.number) & std::uint32_t(carrierSums.size() - 1);
        break;
    case Type::Bands: {
        std::size_t best = 0;
        for (std::size_t i = 1; i < bankCounts.size(); ++i)
            if (std::abs(bankCounts[i] - e.number) < std::abs(bankCounts[best] - e.number))
                best = i;
        bank = best;
        banks[bank].ResetStates();
        bandsInUse.store(bankCounts[bank], std::memory_order_relaxed);
        break;
    }
    }
}

void VocoderCore::noteOn(std::uint8_t note, std::uint8_t velocity) {
    sustained[note] = false;
    for (Voice& v : sounding()) {
        if (v.note == note) {
            v.releasing = false;
            v.releasePos = 0;
            v.velocity = velocity / 127.0;
            return;
        }
    }
    if (count == MaxVoices)
        return;
    Voice& v = voices[count++];
    v = Voice();
    v.note = note;
    v.freq = midiNoteToFreq(note);
    v.velocity = velocity / 127.0;
    v.releaseDur = releaseSamples;
}

void VocoderCore::noteOff(std::uint8_t note) {
    for (Voice& v : sounding()) {
        if (v.note == note && !v.releasing) {
            if (pedal)
                sustained[note] = true;
            else
                releaseVoice(v);
            return;
        }
    }
}

void VocoderCore::releaseVoice(Voice& v) {
    v.releasing = true;
    v.releasePos = 0;
}

void VocoderCore::renderVoices(std::array<Voice, MaxVoices>& voices, std::size_t& count,
                               const carrier::CarrierSum& timbres, double sampleRate,
                               double pitchFactor, std::span<double> out) {
    auto finished = [](const Voice& v) { return v.releasing && v.releasePos >= v.releaseDur; };
    for (std::size_t pos = 0; pos < out.size();) {
        count = std::size_t(std::remove_if(voices.begin(), voices.begin() + count, finished) -
                            voices.begin());
        if (count == 0)
            return; // silence: the block was zeroed, and tanh(0) is 0
        // The voice count, and with it the scale, holds until the next release ends.
        std::size_t len = out.size() - pos;
        for (const Voice& v : std::span(voices).first(count))
            if (v.releasing)
                len = std::min(len, std::size_t(v.releaseDur - v.releasePos));
        const std::span<double> segment = out.subspan(pos, len);
        VoiceManager::AddVoices(std::span(voices).first(count), timbres, sampleRate, pitchFactor,
                                segment);
        simd::ScaleTanh(segment.data(), len, count > 1 ? 1 / std::sqrt(double(count)) : 1);
        pos += len;
    }
    count = std::size_t(std::remove_if(voices.begin(), voices.begin() + count, finished) -
                        voices.begin());
}

void VocoderCore::publish() {
    CoreSnapshot& s = snapshots.Back();
    s.clock = clock.load(std::memory_order_relaxed);
    s.carriers = carrierMask;
    s.pitchFactor = pitchFactor;
    s.count = count;
    std::copy_n(voices.begin(), count, s.voices.begin());
    snapshots.Publish();
}

CoreSnapshot VocoderCore::Snapshot() const {
    std::lock_guard lock(readerMu);
    return snapshots.Latest();
}

std::vector<Voice> VocoderCore::ActiveVoices() const {
    const CoreSnapshot s = Snapshot();
    return {s.voices.begin(), s.voices.begin() + std::ptrdiff_t(s.count)};
}

std::vector<double> VocoderCore::PreviewCarrier(int n) const {
    std::vector<double> out(std::size_t(std::max(n, 0)), 0.0);
    if (carrierSums.empty())
        return out;
    CoreSnapshot s = Snapshot();
    renderVoices(s.voices, s.count, carrierSums[s.carriers], sampleRate, s.pitchFactor, out);
    return out;
}

} // namespace engine
