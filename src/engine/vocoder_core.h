// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real-time core: voices, carriers, the vocoder's band banks and the mix in one object that
// the device callback, the player thread, the offline renderer and the plugin all drive. Prepare
// allocates everything; Process never allocates, locks, prints or waits.

#include "carrier/carrier_sum.h"
#include "engine/bank_simd.h"
#include "engine/core_event.h"
#include "engine/event_queue.h"
#include "engine/glide.h"
#include "engine/level_calibration.h"
#include "engine/pitch_modulation.h"
#include "engine/sound_options.h"
#include "engine/stereo_field.h"
#include "engine/tone_filter.h"
#include "engine/unvoiced_shaper.h"
#include "engine/voice.h"
#include "engine/voice_gate.h"
#include "engine/voice_pool.h"
#include "params/audio_constants.h"
#include "params/parameters.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace engine {

// The mix of one block: read once at its start.
struct CoreMix {
    double volume = params::Volume.def;     // output gain
    double voiceMix = params::VoiceMix.def; // 0 plain carrier .. 1 fully vocoded
    double micGain = params::MicGain.def;   // gain on the modulator before the vocoder
};

// What shapes the summed voices: their low-pass (linear, so one filter on the sum is a filter on
// each voice), the vibrato they share and their detuned copies.
struct CarrierShape {
    ToneFilter tone;
    ToneFilter sideTone; // the same low-pass on the stereo side, with its own state
    bool toneOn = false; // below full brightness
    Vibrato vibrato;
    Detune detune;
};

// What the audio thread published after its latest block, for the scope and the lit keys.
struct CoreSnapshot {
    std::int64_t clock = 0; // samples rendered so far
    std::uint32_t carriers = 1;
    double pitchFactor = 1;
    VoicePool voices;
    Glide scale;           // the 1/sqrt(k) scale
    int attackSamples = 0; // how long the scale glides when the voice count changes
    CarrierShape shape;
};

class VocoderCore {
public:
    static constexpr std::size_t MaxVoices = VoicePool::Capacity;
    static constexpr std::size_t InboxCapacity = 4096;
    // The producers that may send events at the same time, each through its own inbox.
    enum class Producer { Panel, Midi, Count };

    // The band counts prepared by default: those the panel offers.
    static constexpr std::array<int, 4> PanelBandCounts = params::BandCounts;

    // An unprepared core; Prepare must come before the first Process.
    VocoderCore();
    VocoderCore(const VocoderCore&) = delete;
    VocoderCore& operator=(const VocoderCore&) = delete;

    // Allocates everything the core will need: banks for each of `bandCounts` (starting at the
    // one nearest `bands`), the carrier sums for every preset combination, scratch for blocks of
    // up to maxBlock samples (longer ones are made in pieces), what the sound options need
    // (which then change at run time through events, without allocating). Resets the sound. Not
    // while a Process runs.
    void Prepare(double sampleRate, int maxBlock, std::span<const int> bandCounts = PanelBandCounts,
                 int bands = int(params::Bands.def), const SoundOptions& sound = {});
    // Silences every voice and zeroes the banks' states, the pitch bend and the sustain pedal.
    // Not while a Process runs.
    void Reset();

    // Renders out.size() samples into out: the inboxes' events and `events` (offsets within
    // this call, in order) take effect at their samples; the modulator (at least out.size()
    // samples, or empty for no microphone) is vocoded when mix.voiceMix > 0. Audio thread; does
    // not allocate, lock or wait.
    void Process(std::span<double> out, std::span<const double> modulator, const CoreMix& mix,
                 std::span<const CoreEvent> events = {});
    // Process in stereo: left and right are the same size. At width 0 both carry exactly what
    // Process would write; above it the notes spread across the field (and the ensemble widens
    // it), with left + right twice the mono sound. Process alone gives that mono sound at any
    // width. Audio thread; does not allocate, lock or wait.
    void ProcessStereo(std::span<double> left, std::span<double> right,
                       std::span<const double> modulator, const CoreMix& mix,
                       std::span<const CoreEvent> events = {});
    // Applies one event at once. Audio thread (or any thread while no Process runs).
    void Apply(const CoreEvent& e);

    // Queues an event for the next blocks; false when the inbox is full. The producer's own
    // thread, one thread per producer.
    bool Send(Producer from, const CoreEvent& e);
    // The mix the panel set, for the blocks that follow. Any thread.
    void SetVolume(double v) { volume.store(v, std::memory_order_relaxed); }
    void SetVoiceMix(double v) { voiceMix.store(v, std::memory_order_relaxed); }
    void SetMicGain(double v) { micGain.store(v, std::memory_order_relaxed); }
    CoreMix Mix() const;

    // Samples rendered so far. Any thread.
    std::int64_t Clock() const { return clock.load(std::memory_order_acquire); }
    // The state after the latest block. Any thread but the audio thread.
    CoreSnapshot Snapshot() const;
    // Copies of the sounding voices after the latest block, oldest first. Any thread but the
    // audio thread.
    std::vector<Voice> ActiveVoices() const;
    // The sounding voices after the latest block, oldest first. Only the thread that calls
    // Process, between its calls: a plugin reports them without the snapshot's lock.
    std::span<const Voice> SoundingVoices() const { return pool.Sounding(); }
    // The next n carrier samples as they would sound with no further event, from the latest
    // snapshot; nothing moves on. Any thread but the audio thread.
    std::vector<double> PreviewCarrier(int n) const;
    // The makeup gain of the automatic level for each prepared band count, in the order given to
    // Prepare, with `stages` filters in series per band. Not while a Process runs.
    std::vector<double> LevelMakeups(int stages = 1) const;
    // The band count now in use. Any thread.
    int NumBands() const { return bandsInUse.load(std::memory_order_relaxed); }
    double SampleRate() const { return sampleRate; }
    // Events that found their inbox full and were dropped. Any thread.
    std::int64_t DroppedEvents() const { return dropped.load(std::memory_order_relaxed); }

private:
    struct Piece;
    void process(std::span<double> out, std::span<double> right, std::span<const double> modulator,
                 const CoreMix& mix, std::span<const CoreEvent> events);
    // Without `right`, mono into out; with it, out is the left channel.
    void processPiece(std::span<double> out, std::span<double> right,
                      std::span<const double> modulator, const CoreMix& mix,
                      std::span<const CoreEvent> events, std::int64_t offsetBase);
    std::int64_t applyDue(std::span<const CoreEvent> events, std::size_t& next, std::int64_t offset,
                          std::int64_t blockStart, std::int64_t blockEnd);
    void noteOn(std::uint8_t note, std::uint8_t velocity);
    void noteOff(std::uint8_t note);
    void releaseVoice(Voice& v);
    void applySound(const CoreEvent& e, int rampSamples);
    void setFollow(double attackMs, double releaseMs);
    void writeFollowCoefficients();
    void setFreeze(bool on);
    void setTone();
    void switchBank(std::size_t to);
    void cleanVoice(double* mod, std::size_t n);
    void setFormant(double semitones);
    void switchStages(int stages);
    void changeStagesInSilence(bool vocode);
    double bankMakeupNow() const { return calibration.Makeup(sound.bandStages, bank); }
    double unvoicedAmount() const;
    // A non-empty `side` takes the same gains as voc, the soft limit's included.
    void shapeVocoded(std::span<double> voc, const double* mod, std::span<double> side);
    void publish();

    // Renders the pool's voices into out: the voice count that sets the 1/sqrt(k) scale
    // changes at the sample where a release ends, and finished voices leave the list.
    // With attackSamples > 0 the scale glides over that many samples to each new count.
    // `shape` filters, moves and doubles them; `scratch` holds the vibrato's ratios, at least as
    // long as out.
    static void renderVoices(VoicePool& pool, const carrier::CarrierSum& timbres, double sampleRate,
                             double pitchFactor, Glide& scale, int attackSamples,
                             CarrierShape& shape, std::span<double> scratch, std::span<double> out,
                             std::span<double> side = {});

    double sampleRate = params::SampleRate;
    int releaseSamples = DefaultReleaseSamples;
    Ramp ramp; // how long the level, the unvoiced amount and a change of stages take to move
    std::size_t maxBlock = 0;

    // Audio-thread state.
    VoicePool pool;
    std::array<bool, MaxVoices> sustained{}; // by note: released while the pedal was down
    bool pedal = false;
    double pitchFactor = 1;
    double bendSemitones = 0; // as the last bend event gave it, at the default range
    double lastNote = -1;     // where the next note glides from; none before the first
    std::uint32_t carrierMask = 1;
    std::size_t bank = 0;
    std::vector<simd::BandLanes> banks;
    std::vector<int> bankCounts;
    std::vector<carrier::CarrierSum> carrierSums; // by mask
    std::vector<double> carrierBuf, modBuf, vocBuf, ratioBuf;
    // The stereo output: the voices weighted by their places (the side), the carrier and the
    // vocoded part alike, and the field that makes left and right from the mono sound and them.
    // A side bank follows its bank's envelopes and filters the side carrier; sideLive says its
    // synthesis states carry on from the last piece.
    StereoField field;
    std::vector<double> sideCarrierBuf, sideVocBuf, midBuf, sideBuf;
    std::vector<simd::BandLanes> sideBanks;
    bool sideLive = false;

    // Sound options' state.
    SoundOptions sound;
    int attackSamples = 0;
    int decaySamples = 0;
    int glideSamples = 0;
    CarrierShape shape;
    Glide scale;         // the 1/sqrt(k) scale
    Glide makeup;        // the vocoded part's gain
    Glide limiter{0, 0}; // share of the vocoded part's soft limit, 0..1
    Glide unvoiced;      // the unvoiced path's amount
    UnvoicedShaper unvoicedShaper;
    // A change of band stages while the voice sounds: the vocoded part fades out, the stages
    // change in the silence, and it fades back in, as the stages' outputs do not join smoothly.
    Glide stageFade;
    int pendingStages = 0; // 0: none waiting for the fade
    // The automatic level's gain by stage count and bank, and at the default band count.
    LevelCalibration calibration;
    std::vector<std::vector<BandSpec>> layouts; // by bank: the bands as laid out
    VoiceGate gate;
    ToneFilter voiceHighPass;
    // Frozen, the followers' coefficients are 1, so each envelope keeps its value exactly and
    // carries on from it when they follow again.
    bool frozen = false;

    std::array<SpscQueue<CoreEvent, InboxCapacity>, std::size_t(Producer::Count)> inboxes;
    std::atomic<double> volume{params::Volume.def}, voiceMix{params::VoiceMix.def},
        micGain{params::MicGain.def};
    std::atomic<std::int64_t> clock{0};
    std::atomic<int> bandsInUse{0};
    std::atomic<std::int64_t> dropped{0};

    mutable TripleBuffer<CoreSnapshot> snapshots;
    mutable std::mutex readerMu; // one reader of the snapshots at a time; never the audio thread
};

} // namespace engine
