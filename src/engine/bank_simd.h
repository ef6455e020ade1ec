// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vocoder's bands across SIMD lanes: every band's analysis filter, envelope follower and
// synthesis filter advance together, one vector of bands per instruction.

#include "engine/filter.h"

#include <cstddef>
#include <hwy/aligned_allocator.h>
#include <span>

namespace engine::simd {

// Coefficients and states of a bank of bands as a structure of arrays, one lane per band,
// padded to whole vectors of the widest instruction set with bands that stay silent.
class BandLanes {
public:
    // One lane per band, states from zero. Allocates: call when the bands change, not per block.
    void Assign(std::span<const BandSpec> bands, double sampleRate, double attackSeconds,
                double releaseSeconds);
    // Sets every band's filter and envelope states to zero, keeping the coefficients. Audio
    // thread; does not allocate.
    void ResetStates();
    // Number of bands.
    size_t Count() const { return count; }
    // How many copies of each band's filter run in series, 1 to MaxStages (1: the plain
    // two-pole band-pass). More stages give steeper skirts, so that a band hears less of its
    // neighbours' energy; each added stage is scaled to unit gain at the band's centre. A stage
    // that joins starts from zero. Audio thread; does not allocate.
    void SetStages(size_t n);
    size_t Stages() const { return stages; }
    static constexpr size_t MaxStages = 3;
    // How each band's envelope follower hears its band. Off (the default): the band's output
    // rectified, which ripples at twice the band's frequency. On: the amplitude of the last
    // filter's band-pass and low-pass states, which are in quadrature near the centre, times 2/pi
    // (the rectified mean of a sine). The follower then hears no ripple, and fast follow times
    // stay smooth; since the follower rises faster than it falls, it reads the rippling input a
    // little higher (1.6 dB at 1 ms and 3 ms). Audio thread; does not allocate.
    void SetSmoothEnvelope(bool on) { smooth = on; }
    bool SmoothEnvelope() const { return smooth; }

    // Takes `from`'s coefficients, analysis and envelope states and settings (a bank assigned
    // the same bands), keeping its own synthesis states, zeroed when `fresh` or when the stages
    // change: run on another carrier with the same modulator, it hears the same envelopes, so
    // its output is that carrier vocoded alike. Audio thread; does not allocate.
    void Follow(const BandLanes& from, bool fresh);
    // Rows of the structure of arrays, each `Stride()` doubles long.
    enum Row {
        AnalysisF,
        AnalysisInvQ,
        AnalysisLow,
        AnalysisBand,
        SynthesisF,
        SynthesisInvQ,
        SynthesisLow,
        SynthesisBand,
        Envelope,
        Attack,
        Release,
        // The states of the added stages, analysis and synthesis, stage 2 then stage 3.
        AnalysisLow2,
        AnalysisBand2,
        SynthesisLow2,
        SynthesisBand2,
        AnalysisLow3,
        AnalysisBand3,
        SynthesisLow3,
        SynthesisBand3,
        RowCount
    };
    double* RowData(Row row) { return data.get() + row * stride; }
    size_t Stride() const { return stride; }

    // Every row's length is a multiple of this many doubles (the widest vector).
    static constexpr size_t LanePad = 8;

private:
    size_t count = 0;
    size_t stride = 0;
    size_t stages = 1;
    bool smooth = false;
    hwy::AlignedFreeUniquePtr<double[]> data;
};

// Runs n samples of modulator and carrier through the bank and adds, for each sample, the sum
// over the bands of envelope times synthesis output to out[i]. Audio thread; does not allocate.
void ProcessBands(BandLanes& lanes, const double* modulator, const double* carrier, double* out,
                  size_t n);

} // namespace engine::simd
