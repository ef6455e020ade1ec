#pragma once
// The output stream: a playback device on the default output that plays the blocks of an
// AudioProcessor, pulled by a player thread through audioReader.

#include "audio/context.h"
#include "audio/error.h"
#include "audio/playback_ring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <miniaudio.h>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace audio {

// The source that the output stream pulls its sound from.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // A new block of mono samples at 44100 Hz; it should hold n samples, and a shorter one is
    // played as it is. Player thread.
    virtual std::vector<double> ProcessBlock(int n) = 0;
};

// Turns a processor's blocks into bytes: 32-bit little-endian floats clamped to -1..1.
class audioReader {
public:
    static constexpr int BlockSamples = 2048; // asked of the processor per block (46.4 ms)

    explicit audioReader(std::shared_ptr<AudioProcessor> processor);

    // Copies the next bytes into p, at most the rest of the current block, fetching a new block
    // first when the current one is used up; returns the byte count (0 for an empty block).
    // Player thread.
    std::size_t Read(std::span<std::byte> p);
    // Blocks fetched from the processor so far. Any thread.
    std::int64_t BlocksProduced() const { return blocks.load(std::memory_order_relaxed); }

private:
    void fill();

    const std::shared_ptr<AudioProcessor> processor;
    std::vector<std::byte> buf;
    std::size_t pos = 0;
    std::atomic<std::int64_t> blocks{0};
};

// The byte encoding of one output sample: clamped to -1..1, NaN and infinities as silence.
// Any thread.
float outputSample(double v);

// The instrument's sound output: a playback device (default output, 44100 Hz, mono, f32) whose
// callback drains a ring that the player thread keeps full from the processor.
class VocoderAudio {
public:
    static constexpr std::uint32_t SampleRate = 44100; // Hz

    VocoderAudio(const VocoderAudio&) = delete;
    VocoderAudio& operator=(const VocoderAudio&) = delete;
    // Closes the stream. Event thread.
    ~VocoderAudio();

    // Starts the player and the device; from then on the processor is pulled. A second call does
    // nothing; after Close it fails. Event thread.
    std::expected<void, Error> Play();
    // Stops the device and joins the player: once it returns no pull runs or follows, so the
    // processor may go. A second call, or one without Play, does nothing more. Event thread.
    void Close();

    // Frames of silence the device callback wrote because the ring ran dry. Any thread.
    std::int64_t UnderrunFrames() const { return underrun.load(std::memory_order_relaxed); }
    // Blocks fetched from the processor so far. Any thread.
    std::int64_t BlocksProduced() const { return reader.BlocksProduced(); }

private:
    friend std::expected<std::unique_ptr<VocoderAudio>, Error>
    NewVocoderAudio(std::shared_ptr<AudioProcessor> processor,
                    std::span<const ma_backend> backends);

    VocoderAudio(Context ctx, std::shared_ptr<AudioProcessor> processor);
    static void dataCallback(ma_device* device, void* output, const void* input,
                             ma_uint32 frameCount);
    void playerLoop(std::stop_token stop);

    std::mutex lifeMu; // over device, ctx, player and closed; never taken by the pulls
    Context ctx;
    std::unique_ptr<ma_device> device;
    bool closed = false;
    audioReader reader;
    PlaybackRing ring;
    std::atomic<std::int64_t> underrun{0};
    std::jthread player;
};

// Opens the default output device on a context of its own (on `backends`, or miniaudio's
// default order when empty) and prepares the player without starting it. Event thread.
std::expected<std::unique_ptr<VocoderAudio>, Error>
NewVocoderAudio(std::shared_ptr<AudioProcessor> processor,
                std::span<const ma_backend> backends = {});

} // namespace audio
