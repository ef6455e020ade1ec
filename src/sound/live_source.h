// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's live sound: the real-time core, fed by the current microphone, as the source
// the output stream pulls from.

#include "audio/mic.h"
#include "audio/output_stream.h"
#include "engine/vocoder_core.h"
#include "sound/record_tap.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sound {

class LiveSource final : public audio::AudioProcessor {
public:
    // A source over `core`, already prepared for blocks of up to maxBlock samples; no
    // microphone yet. Event thread.
    LiveSource(std::shared_ptr<engine::VocoderCore> core, int maxBlock);

    // Renders the next out.size() samples: the core's mix read once, the microphone read only
    // when the voice mix is above 0. Audio thread; does not allocate, lock or wait.
    std::size_t ProcessBlock(std::span<double> out) override;
    // Makes `mic` (null for none) the one read from the next block on, and returns the one it
    // replaces once no block still reads that. Event thread.
    std::shared_ptr<audio::Microphone> SetMic(std::shared_ptr<audio::Microphone> mic);
    // The microphone set last, or null: the one cell that holds the current microphone. Any
    // thread but the audio thread, which reads it without waiting.
    std::shared_ptr<audio::Microphone> Mic() const;
    // Makes `tap` (null for none) receive every sample rendered from the next block on, and
    // returns once no block still writes to the one it replaces. Event thread.
    void SetTap(std::shared_ptr<RecordTap> tap);
    // The core's sample time at which an event that arrives at `t` should sound: one block after
    // the block that was being rendered then, so that arrival jitter within a block does not
    // become note-start jitter. Any thread.
    std::int64_t SampleTimeAt(std::chrono::steady_clock::time_point t) const;

    const std::shared_ptr<engine::VocoderCore>& Core() const { return core; }

    // Samples of the output that Recent can look back over.
    static constexpr std::size_t RecentSamples = 8192;
    // The latest n (at most RecentSamples) samples rendered, oldest first, as the speaker gets
    // them; zeros before the first block. A block written meanwhile may show in part. Any
    // thread but the audio thread.
    std::vector<double> Recent(std::size_t n) const;

private:
    // Keeps `old` alive until no block that began before now still uses it. Event thread.
    void retire(std::shared_ptr<void> old);

    const std::shared_ptr<engine::VocoderCore> core;
    std::vector<double> modulator;

    mutable std::mutex ownedMu;               // over owned; never taken by the audio thread
    std::shared_ptr<audio::Microphone> owned; // set by the event thread
    std::atomic<audio::Microphone*> mic{nullptr};
    std::atomic<std::uint64_t> blocksBegun{0}, blocksEnded{0};
    std::shared_ptr<RecordTap> ownedTap; // event thread's
    std::atomic<RecordTap*> tap{nullptr};
    std::vector<std::shared_ptr<void>> retired; // kept when a block never ended
    // What the scope shows: the output's latest samples, written by the audio thread alone.
    std::array<std::atomic<float>, RecentSamples> recent{};
    std::atomic<std::int64_t> recentEnd{0};

    // Where the latest block began, on the core's clock and on the steady clock, and its length.
    std::atomic<std::uint64_t> stampSeq{0};
    std::atomic<std::int64_t> stampClock{0}, stampNanos{0}, stampLength{0};
    // Audio thread's: where sample 0 lay on the steady clock (ns), as the latest blocks saw it.
    std::array<std::int64_t, 16> starts{};
    std::size_t startsNext = 0, startsSeen = 0;
};

} // namespace sound
