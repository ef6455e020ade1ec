// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/live_source.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace sound {

LiveSource::LiveSource(std::shared_ptr<engine::VocoderCore> core, int maxBlock)
    : core(std::move(core)), modulator(std::size_t(std::max(maxBlock, 1))) {}

std::size_t LiveSource::ProcessBlock(std::span<double> out) {
    blocksBegun.fetch_add(1, std::memory_order_seq_cst);
    const std::int64_t clock = core->Clock();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // A callback may start late but never early: the earliest start, relative to its position on
    // the sample clock, among the latest blocks is when blocks really begin. A window rather
    // than all time, so that a lost device cycle (an xrun moves every later block) is taken up
    // within a few dozen milliseconds.
    const auto sinceStart = std::int64_t(double(clock) * 1e9 / core->SampleRate());
    starts[startsNext] = now - sinceStart;
    startsNext = (startsNext + 1) % starts.size();
    startsSeen = std::min(startsSeen + 1, starts.size());
    const std::int64_t onTime =
        *std::min_element(starts.begin(), starts.begin() + std::ptrdiff_t(startsSeen));
    stampSeq.fetch_add(1, std::memory_order_acq_rel);
    stampClock.store(clock, std::memory_order_relaxed);
    stampNanos.store(onTime + sinceStart, std::memory_order_relaxed);
    stampLength.store(std::int64_t(out.size()), std::memory_order_relaxed);
    stampSeq.fetch_add(1, std::memory_order_release);

    const engine::CoreMix mix = core->Mix();
    audio::Microphone* m = mic.load(std::memory_order_seq_cst);
    for (std::size_t start = 0; start < out.size(); start += modulator.size()) {
        const std::size_t len = std::min(modulator.size(), out.size() - start);
        const std::span<double> part = out.subspan(start, len);
        if (m && mix.voiceMix > 0) {
            const std::span<double> mod = std::span(modulator).first(len);
            m->Read(mod);
            core->Process(part, mod, mix);
        } else {
            core->Process(part, {}, mix);
        }
    }
    if (RecordTap* t = tap.load(std::memory_order_seq_cst))
        t->Push(out);
    std::int64_t end = recentEnd.load(std::memory_order_relaxed);
    for (const double v : out)
        recent[std::size_t(end++) % RecentSamples].store(audio::OutputSample(v),
                                                         std::memory_order_relaxed);
    recentEnd.store(end, std::memory_order_release);
    blocksEnded.fetch_add(1, std::memory_order_seq_cst);
    return out.size();
}

std::vector<double> LiveSource::Recent(std::size_t n) const {
    n = std::min(n, RecentSamples);
    std::vector<double> samples(n, 0.0);
    const std::int64_t end = recentEnd.load(std::memory_order_acquire);
    const std::int64_t first = end - std::int64_t(n);
    for (std::size_t i = 0; i < n; ++i)
        if (const std::int64_t at = first + std::int64_t(i); at >= 0)
            samples[i] = recent[std::size_t(at) % RecentSamples].load(std::memory_order_relaxed);
    return samples;
}

std::shared_ptr<audio::Microphone> LiveSource::SetMic(std::shared_ptr<audio::Microphone> next) {
    std::shared_ptr<audio::Microphone> old;
    {
        std::lock_guard lock(ownedMu);
        old = std::exchange(owned, std::move(next));
        mic.store(owned.get(), std::memory_order_seq_cst);
    }
    retire(old);
    return old;
}

std::shared_ptr<audio::Microphone> LiveSource::Mic() const {
    std::lock_guard lock(ownedMu);
    return owned;
}

void LiveSource::SetTap(std::shared_ptr<RecordTap> next) {
    std::shared_ptr<RecordTap> old = std::move(ownedTap);
    ownedTap = std::move(next);
    tap.store(ownedTap.get(), std::memory_order_seq_cst);
    retire(std::move(old));
}

void LiveSource::retire(std::shared_ptr<void> old) {
    // A block that began before the store may still read the old one: wait for it to end (one
    // block at most), unless the output has stopped mid-block, in which case keep it for good.
    const std::uint64_t begun = blocksBegun.load(std::memory_order_seq_cst);
    for (int i = 0; i < 2000 && blocksEnded.load(std::memory_order_seq_cst) < begun; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (blocksEnded.load(std::memory_order_seq_cst) < begun && old)
        retired.push_back(std::move(old));
}

std::int64_t LiveSource::SampleTimeAt(std::chrono::steady_clock::time_point t) const {
    std::int64_t clock = 0, nanos = 0, length = 0;
    for (;;) {
        const std::uint64_t seq = stampSeq.load(std::memory_order_acquire);
        clock = stampClock.load(std::memory_order_relaxed);
        nanos = stampNanos.load(std::memory_order_relaxed);
        length = stampLength.load(std::memory_order_relaxed);
        if (seq % 2 == 0 && stampSeq.load(std::memory_order_acquire) == seq)
            break;
        std::this_thread::yield();
    }
    if (length == 0)
        return 0; // nothing rendered yet: the first block
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() - nanos;
    const auto offset = std::int64_t(double(since) * 1e-9 * core->SampleRate());
    // Up to two blocks: the time may be stamped on one thread just before the block that it
    // falls in begins on another.
    return clock + length + std::clamp<std::int64_t>(offset, 0, 2 * length);
}

} // namespace sound
