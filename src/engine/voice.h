// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The polyphonic synthesiser that makes the vocoder's carrier: one voice per held note.

#include "carrier/carrier.h"
#include "carrier/carrier_sum.h"
#include "engine/adsr.h"
#include "engine/path.h"
#include "engine/pitch_modulation.h"
#include "params/audio_constants.h"
#include "params/parameters.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace engine {

// A note's release when nothing else sets it, in samples at 44100 Hz: the release row's default.
// The reference engine always releases over this; the core starts from it.
inline constexpr int DefaultReleaseSamples =
    int(params::Release.def * params::SampleRate / 1000 + 0.5);

class VoicePool;

// Frequency in Hz of a MIDI note number (69 = A 440 Hz); any 8-bit value.
double MidiNoteToFreq(uint8_t note);

// One sounding note. Copies handed out by the manager are snapshots.
class Voice {
public:
    uint8_t Note() const { return note; }
    double Freq() const { return freq; }         // Hz
    double Velocity() const { return velocity; } // note-on velocity / 127
    double Phase() const { return phase; }       // cycles
    bool Releasing() const { return releasing; }
    int ReleasePos() const { return releasePos; } // samples rendered since the release began
    double Envelope() const { return envelope; }  // gain of the latest rendered sample

private:
    friend class VoiceManager;
    friend class VocoderCore;
    friend class VoicePool;
    uint8_t note = 0;
    double freq = 0;
    double phase = 0;
    double velocity = 0;
    bool releasing = false;
    int releasePos = 0;
    int releaseDur = 0;
    int attackPos = 0; // samples rendered since the note began, counted up to attackDur
    int attackDur = 0; // samples of the core's optional attack; 0: full gain from the start
    double envelope = 0;
    bool shaped = false; // its gain follows adsr (times the velocity), set by the core
    Adsr adsr;
    Portamento glide; // from the note before, set by the core
    // The detuned copies' phases, below and above; apart from the voice's own, so that the three
    // do not start as one louder wave.
    std::array<double, 2> copyPhase{1.0 / 3, 2.0 / 3};
};

// What moves every voice's pitch in a block beyond its note and the bend: the vibrato's ratio at
// each sample (null: none) and the detuned copies. The default moves nothing.
struct VoicePitch {
    const double* ratios = nullptr; // one per sample of the block
    Detune detune{};
    bool Detuned() const { return detune.gain != 1; }
};

using CarrierList = std::vector<std::shared_ptr<const carrier::Carrier>>;

// Holds the voices and renders the summed, softly limited carrier. Every operation takes the
// manager's lock for its whole duration, so any thread may call any of them.
class VoiceManager {
public:
    VoiceManager(std::shared_ptr<const carrier::Carrier> carrier, double sampleRate,
                 Path path = Path::Fast);
    ~VoiceManager();

    // Starts a note, or restarts its voice (same phase, full gain, new velocity) if it sounds.
    void NoteOn(uint8_t note, uint8_t velocity);
    // Starts the release of the note's held voice; nothing if there is none.
    void NoteOff(uint8_t note);
    // Removes every voice at once, without a release.
    void AllNotesOff();
    // Makes `carrier` the only carrier (none if it is null).
    void SetCarrier(std::shared_ptr<const carrier::Carrier> carrier);
    // Replaces the carriers with these, in order; null entries are skipped.
    void SetCarriers(CarrierList carriers);
    // Copies of the sounding voices, held and releasing, oldest first.
    std::vector<Voice> ActiveVoices() const;
    // Renders the next n samples (none for n <= 0) and advances every voice by n samples.
    std::vector<double> GenerateCarrier(int n);
    // What GenerateCarrier(n) would return now, without advancing or removing any voice.
    std::vector<double> PreviewCarrier(int n) const;
    // Hz.
    double SampleRate() const { return sampleRate; }

    // Adds the next out.size() samples of `voices`, each weighted by its gain, to out and advances
    // them (phases, attacks, releases), on the fast path. Each voice sounds at its frequency times
    // `pitchFactor`; at 1 the phases are bit for bit those of the plain path. No 1/sqrt(k), no
    // tanh, no voice removed. `pitch` moves the voices further (vibrato, glide, detune); with
    // its default and no voice gliding the phases are those above. A non-empty `side`
    // (out.size() samples) also gets each voice weighted by its gain and its place in the stereo
    // field (NotePan). Any thread; does not allocate.
    static void AddVoices(std::span<Voice> voices, const carrier::CarrierSum& timbres,
                          double sampleRate, double pitchFactor, std::span<double> out,
                          const VoicePitch& pitch = {}, std::span<double> side = {});

private:
    void render(VoicePool& voices, const CarrierList& list, const carrier::CarrierSum& sum,
                std::span<double> out) const;
    void renderPlain(VoicePool& voices, const CarrierList& carriers, std::span<double> out) const;
    void renderFast(VoicePool& voices, const carrier::CarrierSum& sum, std::span<double> out) const;
    // Samples per step of the fast path, whose scratch lives on the stack and in L1.
    static constexpr size_t Chunk = 128;
    // Writes the next `len` phases of the voices (at most simd::TraceVoices) into rows of
    // `chunk` doubles and advances them.
    static void tracePhases(std::span<Voice> some, double sampleRate, double pitchFactor,
                            double* rows, size_t len);
    // Adds the next `len` samples of one voice whose pitch moves (pitch, its glide) into sum,
    // detuned copies included, and advances its phases.
    static void addMoving(Voice& v, const carrier::CarrierSum& timbres, double sampleRate,
                          double pitchFactor, const VoicePitch& pitch, size_t start, size_t len,
                          double* sum);
    // Adds sum (len samples) to out, weighted by the voice's gain, and advances its envelope;
    // to side too (unless null), weighted also by the voice's place in the field.
    static void addWeightedByGain(Voice& v, const double* sum, double* out, size_t len,
                                  double* side);
    // Writes the gains of a releasing voice's next samples and advances its release.
    static void releaseGains(Voice& v, std::span<double> gains);
    // Writes the gains of a voice whose envelope the core shapes (Voice::adsr) and advances it.
    static void shapedGains(Voice& v, std::span<double> gains);
    // Multiplies gains by the voice's attack ramp (a linear rise over attackDur samples) and
    // advances it.
    static void attackGains(Voice& v, std::span<double> gains);

    mutable std::mutex mu;
    std::unique_ptr<VoicePool> voices;
    CarrierList carriers;
    carrier::CarrierSum carrierSum; // the same list, prepared for the fast path
    const double sampleRate;
    const Path path;
    const int releaseDur = DefaultReleaseSamples;
};

// A manager with `carrier` as its only carrier, at `sampleRate` Hz, and no voices, that runs
// `path`. Any thread.
std::shared_ptr<VoiceManager> NewVoiceManager(std::shared_ptr<const carrier::Carrier> carrier,
                                              double sampleRate, Path path = Path::Fast);

} // namespace engine
