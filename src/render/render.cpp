#include "render/render.h"

#include "app/block_processor.h"
#include "carrier/carrier.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "render/midi.h"
#include "render/notes.h"
#include "render/output_file.h"
#include "render/progress.h"
#include "render/voice_file.h"

#include <algorithm>
#include <memory>

namespace render {
namespace {

using Failure = std::unexpected<std::string>;

std::expected<std::vector<NoteEvent>, std::string> noteEvents(const Options& o) {
    return o.midi ? ReadMidi(*o.midi) : ParseNoteList(o.notes.value_or(""));
}

// The instrument's objects, set up as the options ask, with the voice file as the microphone.
struct Instrument {
    std::shared_ptr<engine::VoiceManager> voices;
    std::unique_ptr<app::vocoderProcessor> processor;
};

Instrument makeInstrument(const Options& o, std::shared_ptr<VoiceFile> voice) {
    engine::CarrierList carriers;
    for (const std::string& name : o.carriers)
        carriers.push_back(carrier::NewCarrier(name));
    Instrument in;
    in.voices = engine::NewVoiceManager(carriers.front(), SampleRate);
    in.voices->SetCarriers(carriers);
    auto vocoder = engine::NewVocoder(SampleRate);
    vocoder->SetBands(o.bands);
    auto settings = std::make_shared<app::Settings>();
    settings->volume = o.volume;
    settings->voiceMix = o.mix;
    settings->micGain = o.gain;
    in.processor = std::make_unique<app::vocoderProcessor>(in.voices, std::move(vocoder),
                                                           std::move(settings), std::move(voice));
    return in;
}

void apply(engine::VoiceManager& voices, const NoteEvent& e) {
    if (e.Velocity > 0)
        voices.NoteOn(e.Note, e.Velocity);
    else
        voices.NoteOff(e.Note);
}

// The render loop: each note event is applied just before the block that starts at its sample,
// so every note starts and stops on its own sample.
std::expected<void, std::string> renderBlocks(Instrument& in, VoiceFile& voice,
                                              std::span<const NoteEvent> events, std::int64_t total,
                                              OutputFile& out, const Console& console,
                                              bool showProgress) {
    Progress progress(console.err, showProgress, total, Progress::Clock::now());
    std::size_t next = 0;
    for (std::int64_t pos = 0; pos < total;) {
        while (next < events.size() && events[next].Sample <= pos)
            apply(*in.voices, events[next++]);
        std::int64_t end = std::min(total, (pos / BlockSamples + 1) * BlockSamples);
        if (next < events.size())
            end = std::min(end, events[next].Sample);
        const std::vector<double> block = in.processor->ProcessBlock(int(end - pos));
        if (!voice.Error().empty()) {
            progress.Finish();
            return Failure(voice.Error());
        }
        if (auto written = out.Write(block); !written) {
            progress.Finish();
            return Failure(written.error());
        }
        pos = end;
        progress.Update(pos, Progress::Clock::now());
        if (console.cancel && console.cancel->load()) {
            progress.Finish();
            return Failure(std::string("interrupted; nothing was written"));
        }
    }
    progress.Finish();
    return {};
}

} // namespace

std::expected<void, std::string> Render(const Options& o, const Console& console) {
    auto events = noteEvents(o);
    if (!events)
        return Failure(events.error());
    auto opened = OpenVoiceFile(o.voice);
    if (!opened)
        return Failure(opened.error());
    std::shared_ptr<VoiceFile> voice = std::move(*opened);
    const std::int64_t total = voice->Length() + SampleAt(o.tail);
    auto out = CreateOutputFile(o.output, total);
    if (!out)
        return Failure(out.error());
    Instrument in = makeInstrument(o, voice);
    if (auto done = renderBlocks(in, *voice, *events, total, **out, console,
                                 console.errIsTerminal && !o.quiet);
        !done)
        return done;
    return (*out)->Commit();
}

int Main(std::span<const std::string> args, const Console& console) {
    auto options = ParseArgs(args);
    if (!options) {
        console.err << "brimvale-render: " << options.error() << '\n';
        return ExitUsage;
    }
    if (options->help) {
        console.out << Usage();
        return ExitOk;
    }
    if (auto done = Render(*options, console); !done) {
        console.err << "brimvale-render: " << done.error() << '\n';
        return console.cancel && console.cancel->load() ? ExitInterrupted : ExitFailure;
    }
    return ExitOk;
}

} // namespace render
