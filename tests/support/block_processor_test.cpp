// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/block_processor.h"

#include "carrier/carrier.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/vocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

namespace sound {
namespace {

constexpr double Rate = 44100;
constexpr int N = 2048;

// A loud, deterministic modulator: sample k of the microphone's stream.
double micSample(std::int64_t k) {
    return std::sin(0.37 * double(k)) * 0.6 + std::sin(0.011 * double(k) * double(k % 7)) * 0.4;
}

// Hands out the scripted stream in order and counts the samples read.
class FakeMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        for (double& v : out)
            v = micSample(pos++);
        return out.size();
    }
    std::atomic<std::int64_t> pos{0};
};

// The response at `hz` of the band-pass filter that Chamberlin's design gives the band: the
// transfer function of low += f·band, high = x − low − band/q, band += f·high, with
// f = 2 sin(π centre / rate) and q = centre / bandwidth.
std::complex<double> bandResponse(const engine::BandSpec& band, double hz) {
    const double f = 2 * std::sin(std::numbers::pi * band.Center / Rate);
    const double q = band.Center / band.Bandwidth;
    const std::complex<double> zi = std::polar(1.0, -2 * std::numbers::pi * hz / Rate);
    const std::complex<double> d = 1.0 - zi;
    return f * d / (d * d + f * f * zi + f / q * zi * d);
}

// What a bank of `bands` bands passes at carrierHz when the modulator is a unit sine at toneHz,
// per unit envelope factor: Σ over bands of |H(toneHz)| · H(carrierHz). Each band's envelope
// follows its analysis output, a sine of the tone's frequency, and gates its synthesis output.
std::complex<double> bankTransfer(int bands, double toneHz, double carrierHz) {
    std::complex<double> sum = 0;
    for (const engine::BandSpec& b :
         engine::ComputeBands(bands, engine::VocoderLowHz, engine::VocoderHighHz)) {
        sum += std::abs(bandResponse(b, toneHz)) * bandResponse(b, carrierHz);
    }
    return sum;
}

// The follower's steady mean over a unit sine at hz. The follower scales with its input, so a
// band whose output is a sine of amplitude a holds an envelope of mean a times this.
double envelopeFactor(double hz) {
    engine::EnvelopeFollower follower = engine::NewEnvelopeFollower(
        engine::EnvelopeAttackSeconds, engine::EnvelopeReleaseSeconds, Rate);
    const int settle = int(Rate), count = 4 * int(Rate);
    double sum = 0;
    for (int i = 0; i < settle + count; ++i) {
        const double e = follower.Process(std::sin(2 * std::numbers::pi * hz * i / Rate));
        if (i >= settle) {
            sum += e;
        }
    }
    return sum / count;
}

// The complex amplitude of the sine at hz in x (a·sin(ωt + φ) gives a·e^{i(φ − π/2)}), with a
// Hann window so that the other tones in x leak nothing measurable.
std::complex<double> componentAt(std::span<const double> x, double hz) {
    std::complex<double> sum = 0;
    double weights = 0;
    const double len = double(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / len);
        sum += w * x[i] * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / Rate);
        weights += w;
    }
    return 2.0 * sum / weights;
}

// The engine as the application builds it, with a few notes held.
struct Engine {
    std::shared_ptr<engine::VoiceManager> voices =
        engine::NewVoiceManager(carrier::NewCarrier("organ"), Rate);
    std::shared_ptr<engine::Vocoder> vocoder = engine::NewVocoder(Rate);
    explicit Engine(bool notes) {
        vocoder->SetBands(8);
        if (notes) {
            voices->NoteOn(48, 100);
            voices->NoteOn(55, 100);
            voices->NoteOn(64, 100);
        }
    }
};

struct SettingsCase {
    const char* what;
    double mix, volume, gain;
    bool withMic;
};

std::shared_ptr<Settings> settingsFor(const SettingsCase& c) {
    auto settings = std::make_shared<Settings>();
    settings->voiceMix = c.mix;
    settings->volume = c.volume;
    settings->micGain = c.gain;
    return settings;
}

TEST(VocoderProcessor, WithoutVocodingItIsTheCarrierTimesTheVolume) {
    const std::vector<SettingsCase> cases{
        {"mix 0", 0, 0.7, 1, true},
        {"mix 0, loud microphone", 0, 0.25, 40, true},
        {"mix 0, full volume", 0, 1, 1, true},
        {"no microphone: the mix is ignored", 0.5, 0.7, 1, false},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine(true), twin(true);
        auto mic = std::make_shared<FakeMic>();
        VocoderProcessor processor(engine.voices, engine.vocoder, settingsFor(c),
                                   c.withMic ? mic : nullptr);
        for (int block = 0; block < 3; ++block) {
            const std::vector<double> out = processor.ProcessBlock(N);
            const std::vector<double> carrier = twin.voices->GenerateCarrier(N);
            ASSERT_EQ(out.size(), carrier.size());
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(out[i], carrier[i] * c.volume) << "block " << block << " sample " << i;
            }
        }
        EXPECT_EQ(mic->pos, 0) << "the microphone is read only to vocode";
    }
}

// A microphone that hears nothing.
class SilentMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        std::fill(out.begin(), out.end(), 0.0);
        return out.size();
    }
};

TEST(VocoderProcessor, IsSilentWhenNothingOpensTheBandsOrTheVolumeIsZero) {
    struct Case {
        SettingsCase settings;
        bool notes;
        bool silentMic;
    };
    const std::vector<Case> cases{
        {{"mix 1, silent microphone", 1, 1, 50, true}, true, true},
        {{"no voice, loud microphone", 1, 1, 50, true}, false, false},
        {{"volume 0", 0.5, 0, 1, true}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.what);
        Engine engine(c.notes);
        std::shared_ptr<audio::Microphone> mic = std::make_shared<FakeMic>();
        if (c.silentMic) {
            mic = std::make_shared<SilentMic>();
        }
        VocoderProcessor processor(engine.voices, engine.vocoder, settingsFor(c.settings), mic);
        for (int block = 0; block < 3; ++block) {
            for (double v : processor.ProcessBlock(N)) {
                ASSERT_EQ(v, 0.0) << "block " << block;
            }
        }
    }
}

// A pure tone, quiet enough that the voices' tanh leaves it a sine.
class QuietSine : public carrier::Carrier {
public:
    double GenerateSample(double, double phase) const override {
        return 0.01 * std::sin(2 * std::numbers::pi * phase);
    }
};

// A microphone that hears a steady sine.
class ToneMic : public audio::Microphone {
public:
    ToneMic(double hz, double level) : hz(hz), level(level) {}
    std::size_t Read(std::span<double> out) override {
        for (double& v : out) {
            v = level * std::sin(2 * std::numbers::pi * hz * double(pos++) / Rate);
        }
        return out.size();
    }

private:
    double hz, level;
    std::int64_t pos = 0;
};

TEST(VocoderProcessor, AKnownBandGivesItsKnownEnvelope) {
    // The microphone sounds band 8's centre; the one voice sounds 440 Hz, in band 5. The bank's
    // response carries the tone's envelope from every band onto the voice's frequency.
    constexpr int bands = 16, toneBand = 8, settle = 8, measured = 16;
    const double toneHz =
        engine::ComputeBands(bands, engine::VocoderLowHz, engine::VocoderHighHz)[toneBand].Center;
    struct Case {
        double mix, volume, gain, micLevel;
    };
    for (const Case& c : {Case{1, 1, 1, 0.5}, Case{1, 0.5, 4, 0.1}, Case{0.5, 0.8, 2, 0.3}}) {
        SCOPED_TRACE(::testing::Message() << "mix " << c.mix << " volume " << c.volume << " gain "
                                          << c.gain << " level " << c.micLevel);
        auto voices = engine::NewVoiceManager(std::make_shared<QuietSine>(), Rate);
        auto twin = engine::NewVoiceManager(std::make_shared<QuietSine>(), Rate);
        voices->NoteOn(69, 127);
        twin->NoteOn(69, 127);
        auto vocoder = engine::NewVocoder(Rate);
        vocoder->SetBands(bands);
        VocoderProcessor processor(voices, vocoder,
                                   settingsFor({"", c.mix, c.volume, c.gain, true}),
                                   std::make_shared<ToneMic>(toneHz, c.micLevel));
        std::vector<double> out, twinCarrier;
        for (int block = 0; block < settle + measured; ++block) {
            const std::vector<double> b = processor.ProcessBlock(N);
            const std::vector<double> c = twin->GenerateCarrier(N);
            if (block >= settle) {
                out.insert(out.end(), b.begin(), b.end());
                twinCarrier.insert(twinCarrier.end(), c.begin(), c.end());
            }
        }
        const double voiceHz = voices->ActiveVoices().at(0).Freq();
        const std::complex<double> carrier = componentAt(twinCarrier, voiceHz);
        const std::complex<double> vocoded = carrier * bankTransfer(bands, toneHz, voiceHz) *
                                             c.gain * c.micLevel * envelopeFactor(toneHz);
        const std::complex<double> want = c.volume * ((1 - c.mix) * carrier + c.mix * vocoded);
        const std::complex<double> got = componentAt(out, voiceHz);
        EXPECT_NEAR(std::abs(got), std::abs(want), 0.02 * std::abs(want));
        EXPECT_NEAR(std::arg(got / want), 0, 0.02) << "radians";
    }
}

// Modulator energy in one band opens that band of the carrier, and every other band only as far
// as the bank's overlapping responses carry the tone there. The carrier holds a tone at every
// band's centre, each a whole number of cycles of the measured stretch, so that they stay apart.
TEST(Vocoder, ATonesBandOpensTheCarrierAsTheBankResponds) {
    using engine::Path;
    struct Case {
        int bands, toneBand;
        Path path;
    };
    const std::vector<Case> cases{
        {16, 2, Path::Plain},  {16, 8, Path::Plain}, {16, 14, Path::Plain}, {8, 5, Path::Plain},
        {32, 20, Path::Plain}, {16, 8, Path::Fast},  {32, 20, Path::Fast},
    };
    constexpr int settle = 16384, len = 16384;
    constexpr double toneLevel = 0.5, carrierLevel = 0.1;
    auto onGrid = [](double hz) { return std::round(hz * len / Rate) * Rate / len; };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bands << " bands, tone in band " << c.toneBand
                                          << (c.path == Path::Plain ? ", plain" : ", fast"));
        std::vector<double> centres;
        for (const engine::BandSpec& b :
             engine::ComputeBands(c.bands, engine::VocoderLowHz, engine::VocoderHighHz)) {
            centres.push_back(onGrid(b.Center));
        }
        const double toneHz = centres[c.toneBand];
        std::vector<double> modulator(settle + len), carrier(settle + len, 0.0);
        for (std::size_t i = 0; i < modulator.size(); ++i) {
            const double t = 2 * std::numbers::pi * double(i) / Rate;
            modulator[i] = toneLevel * std::sin(toneHz * t);
            for (std::size_t j = 0; j < centres.size(); ++j) {
                carrier[i] += carrierLevel * std::sin(centres[j] * t + double(j));
            }
        }
        auto vocoder = engine::NewVocoder(Rate, c.path);
        vocoder->SetBands(c.bands);
        // In uneven pieces: state lost between calls would show.
        std::vector<double> out;
        for (std::size_t start = 0, k = 0; start < modulator.size(); ++k) {
            const std::size_t piece =
                std::min<std::size_t>(k % 2 ? 1000 : 4093, modulator.size() - start);
            const std::vector<double> b =
                vocoder->Process(std::span(modulator).subspan(start, piece),
                                 std::span(carrier).subspan(start, piece));
            out.insert(out.end(), b.begin(), b.end());
            start += piece;
        }
        const std::span<const double> measured = std::span(out).subspan(settle);
        const double envelope = toneLevel * envelopeFactor(toneHz);
        for (std::size_t j = 0; j < centres.size(); ++j) {
            const double want =
                carrierLevel * envelope * std::abs(bankTransfer(c.bands, toneHz, centres[j]));
            EXPECT_NEAR(std::abs(componentAt(measured, centres[j])), want, 0.02 * want)
                << "carrier tone of band " << j;
        }
    }
}

TEST(VocoderProcessor, BadBlockLengthsGiveEmptyBlocks) {
    Engine engine(true);
    VocoderProcessor processor(engine.voices, engine.vocoder, std::make_shared<Settings>(),
                               nullptr);
    EXPECT_TRUE(processor.ProcessBlock(0).empty());
    EXPECT_TRUE(processor.ProcessBlock(-5).empty());
    EXPECT_EQ(processor.ProcessBlock(7).size(), 7u);
}

// Blocks in Read until released, so a test can act while a block is in progress.
class GateMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        std::fill(out.begin(), out.end(), 0.5);
        return out.size();
    }
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
};

TEST(VocoderProcessor, ABlockInProgressKeepsTheMicrophoneItStartedWith) {
    Engine engine(true);
    auto settings = std::make_shared<Settings>();
    settings->voiceMix = 1;
    auto gate = std::make_shared<GateMic>();
    std::weak_ptr<GateMic> watch = gate;
    VocoderProcessor processor(engine.voices, engine.vocoder, settings, gate);

    std::thread player([&] { processor.ProcessBlock(N); });
    {
        std::unique_lock lock(gate->m);
        ASSERT_TRUE(
            gate->cv.wait_for(lock, std::chrono::seconds(5), [&] { return gate->entered; }));
    }
    auto* raw = gate.get();
    processor.SetMic(nullptr); // must not wait for the block
    gate.reset();
    EXPECT_FALSE(watch.expired()) << "released while a block still reads it";
    {
        // Notified under the lock: the player may destroy the microphone as soon as it is free.
        std::lock_guard lock(raw->m);
        raw->open = true;
        raw->cv.notify_all();
    }
    player.join();
    EXPECT_TRUE(watch.expired()) << "kept after the block";

    // Without a microphone the next block is the carrier times the volume.
    Engine twin(true);
    twin.voices->GenerateCarrier(N);
    const std::vector<double> carrier = twin.voices->GenerateCarrier(N);
    const std::vector<double> out = processor.ProcessBlock(N);
    for (int i = 0; i < N; ++i)
        ASSERT_NEAR(out[i], carrier[i] * 0.7, 1e-12);
}

TEST(VocoderProcessor, MicrophoneSwapsAndSettingChangesRaceNoBlock) {
    Engine engine(true);
    auto settings = std::make_shared<Settings>();
    settings->voiceMix = 1;
    auto a = std::make_shared<FakeMic>(), b = std::make_shared<FakeMic>();
    VocoderProcessor processor(engine.voices, engine.vocoder, settings, a);
    constexpr int blocks = 200, len = 256;
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (int i = 0; i < blocks; ++i)
            processor.ProcessBlock(len);
        done = true;
    });
    for (int i = 0; !done; ++i) {
        processor.SetMic(i % 3 == 0   ? nullptr
                         : i % 3 == 1 ? std::shared_ptr<audio::Microphone>(b)
                                      : a);
        settings->volume = (i % 10) / 10.0;
        settings->micGain = 1 + i % 4;
        std::this_thread::yield();
    }
    player.join();
    EXPECT_EQ(a->pos % len, 0);
    EXPECT_EQ(b->pos % len, 0);
    EXPECT_LE(a->pos + b->pos, blocks * len);
}

} // namespace
} // namespace sound
