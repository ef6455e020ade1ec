// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever non-finite numbers come in, from the microphone or inside a block, the bytes handed to
// the output device are silence where the number was, and nothing else changes.
#include "audio/mic.h"
#include "audio/output_stream.h"
#include "carrier/carrier.h"
#include "sound/live_source.h"
#include "support/mic_probe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Rate = 44100;
constexpr float Fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float Finf = std::numeric_limits<float>::infinity();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Reads `count` samples from the reader in requests of 1 to 7 bytes, so that samples straddle
// requests, and decodes the little-endian floats.
std::vector<float> readSamples(audio::AudioReader& reader, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    std::byte chunk[7];
    for (std::size_t k = 0; bytes.size() < count * 4; ++k) {
        const std::size_t want = std::min<std::size_t>(1 + k % 7, count * 4 - bytes.size());
        const std::size_t got = reader.Read(std::span(chunk, want));
        for (std::size_t i = 0; i < got; ++i)
            bytes.push_back(std::uint8_t(chunk[i]));
    }
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= std::uint32_t(bytes[i * 4 + b]) << (8 * b);
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

// Hands out one scripted block per call.
class ScriptedProcessor : public audio::AudioProcessor {
public:
    explicit ScriptedProcessor(std::vector<std::vector<double>> blocks)
        : blocks(std::move(blocks)) {}
    std::size_t ProcessBlock(std::span<double> out) override {
        if (next == blocks.size())
            return 0;
        const std::vector<double>& b = blocks[next++];
        const std::size_t n = std::min(out.size(), b.size());
        std::copy_n(b.begin(), n, out.begin());
        return n;
    }

private:
    std::vector<std::vector<double>> blocks;
    std::size_t next = 0;
};

TEST(OutputBytes, NonFiniteSamplesAnywhereInABlockAreSilence) {
    const double nan = std::nan("");
    struct Case {
        const char* where;
        std::vector<std::size_t> at; // positions in a block of 2048
        double value;
    };
    std::vector<std::size_t> every(2048);
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = i;
    const Case cases[] = {
        {"first, NaN", {0}, nan},           {"last, +inf", {2047}, Inf},
        {"middle, -inf", {1000}, -Inf},     {"a run of NaN", {5, 6, 7, 8, 9}, -nan},
        {"every sample, +inf", every, Inf}, {"every sample, -inf", every, -Inf},
    };
    for (const Case& c : cases) {
        // A ramp within -1..1 around the bad values, and a second block that is clean.
        std::vector<double> block(2048), clean(2048);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = clean[i] = -0.9 + 1.8 * double(i) / 2047.0;
        for (std::size_t i : c.at)
            block[i] = c.value;
        audio::AudioReader reader(
            std::make_shared<ScriptedProcessor>(std::vector<std::vector<double>>{block, clean}));
        const std::vector<float> out = readSamples(reader, 4096);
        for (std::size_t i = 0; i < 4096; ++i) {
            const bool bad = i < 2048 && !std::isfinite(block[i]);
            const float want = bad ? 0.0f : float(clean[i % 2048]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want))
                << c.where << ", sample " << i << " plays " << out[i];
        }
    }
}

// The instrument's live source, vocoding fully, over a microphone whose capture is fed by hand,
// and the output reader over the source.
struct Chain {
    std::shared_ptr<audio::MicCapture> mic = audio::MicCaptureProbe::Detached();
    std::shared_ptr<engine::VocoderCore> core = std::make_shared<engine::VocoderCore>();
    std::shared_ptr<sound::LiveSource> source;
    std::unique_ptr<audio::AudioReader> reader;
    Chain() {
        core->Prepare(Rate, 2048);
        source = std::make_shared<sound::LiveSource>(core, 2048);
        source->SetMic(mic);
        reader = std::make_unique<audio::AudioReader>(source);
        core->SetVoiceMix(1.0);
        core->SetVolume(1.0);
        core->SetMicGain(2.0);
        core->Apply(engine::CoreEvent::Make(engine::CoreEvent::Type::Carriers, 1 << 5));
        for (std::uint8_t note : {45, 52, 57, 64})
            core->Apply(engine::CoreEvent::NoteOn(note, 127));
    }
};

TEST(OutputBytes, NonFiniteCapturedSamplesActAsSilentInput) {
    struct Case {
        const char* what;
        float bad;
        int every; // each every-th captured sample is bad; 1: all of them
    };
    const Case cases[] = {
        {"all NaN", Fnan, 1},
        {"all +inf", Finf, 1},
        {"all -inf", -Finf, 1},
        {"every 7th NaN", Fnan, 7},
        {"every 3rd +inf", Finf, 3},
        {"every 2nd -inf", -Finf, 2},
        {"every 101st +inf", Finf, 101},
    };
    for (const Case& c : cases) {
        Chain poisoned, reference;
        // Periods of a loud buzz, the bad values in the poisoned capture and zeros in the
        // reference's; the reader takes a block between every two periods, as the devices do.
        std::vector<float> period(2048), zeroed(2048);
        std::size_t k = 0;
        std::vector<float> out, want;
        for (int block = 0; block < 12; ++block) {
            for (std::size_t i = 0; i < period.size(); ++i, ++k) {
                const bool bad = k % std::size_t(c.every) == 0;
                const float v = float(0.8 * std::sin(0.07 * double(k)));
                period[i] = bad ? c.bad : v;
                zeroed[i] = bad ? 0.0f : v;
            }
            audio::MicCaptureProbe::Feed(*poisoned.mic, period);
            audio::MicCaptureProbe::Feed(*reference.mic, zeroed);
            const auto got = readSamples(*poisoned.reader, 2048);
            const auto ref = readSamples(*reference.reader, 2048);
            out.insert(out.end(), got.begin(), got.end());
            want.insert(want.end(), ref.begin(), ref.end());
            EXPECT_TRUE(std::isfinite(poisoned.mic->Level())) << c.what;
        }
        ASSERT_EQ(out.size(), want.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want[i]))
                << c.what << ", sample " << i;
        if (c.every == 1) // a silent microphone leaves nothing of the carrier at full mix
            EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f)) << c.what;
        else // while the vocoder still speaks
            EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f) << c.what;
    }
}

} // namespace
