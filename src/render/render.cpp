// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/render.h"

#include "engine/vocoder_core.h"
#include "params/version.h"
#include "patch/sound.h"
#include "render/midi.h"
#include "render/notes.h"
#include "render/output_file.h"
#include "render/progress.h"
#include "render/voice_file.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace render {
namespace {

using Failure = std::unexpected<std::string>;

using engine::CoreEvent;

// The events to play, each `time` its absolute sample: the MIDI file's messages, or the note
// list's notes.
std::expected<std::vector<CoreEvent>, std::string> coreEvents(const Options& o) {
    // A MIDI file takes precedence here; the note list is looked at only without one.
    if (o.midi)
        return ReadMidi(*o.midi);
    const auto notes = ParseNoteList(o.notes.value_or(""));
    if (!notes)
        return std::unexpected(notes.error());
    std::vector<CoreEvent> events;
    // The parsed list marks a note's end with a velocity of 0.
    for (const NoteEvent& e : *notes)
        events.push_back(e.velocity > 0 ? CoreEvent::NoteOn(e.note, e.velocity, e.sample)
                                        : CoreEvent::NoteOff(e.note, e.sample));
    return events;
}

// The played events with freeze switched on and off at the times asked for, in time order.
std::expected<std::vector<CoreEvent>, std::string> withFreeze(const Options& o) {
    auto events = coreEvents(o);
    if (!events || o.freezeAt.empty())
        return events;
    // On and off follow the position in the list, not the time: 0.25,0.5 freezes at sample 11025
    // and thaws at 22050. With an odd number of times the last freeze gets no event that ends it.
    for (std::size_t i = 0; i < o.freezeAt.size(); ++i)
        events->push_back(CoreEvent::Make(CoreEvent::Type::Freeze, i % 2 == 0 ? 1 : 0, 0,
                                          std::llround(o.freezeAt[i] * SampleRate)));
    // Stable, so events on one sample keep their order: played events come before a freeze at the
    // same time. renderBlocks walks the list once from front to back and relies on the time order.
    std::stable_sort(events->begin(), events->end(),
                     [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; });
    return events;
}

// The instrument's real-time core, set up as the options ask.
std::unique_ptr<engine::VocoderCore> makeCore(const Options& o) {
    const auto mask = std::int32_t(patch::PresetsOf(o.carriers));
    auto core = std::make_unique<engine::VocoderCore>();
    const int bands[] = {o.bands};
    core->Prepare(SampleRate, BlockSamples, bands, o.bands, o.sound);
    core->Apply(CoreEvent::Make(CoreEvent::Type::Carriers, mask));
    return core;
}

// Works on a copy, so the list keeps its absolute times: an event at 4410 in the block that starts
// at 4096 gets offset 314.
CoreEvent atOffset(CoreEvent e, std::int64_t blockStart) {
    e.time -= blockStart;
    return e;
}

// The render loop: each block hands the core the events that fall in it, at their offsets, so
// every note, pedal and bend takes effect on its own sample.
std::expected<void, std::string> renderBlocks(engine::VocoderCore& core, const Options& o,
                                              VoiceFile& voice, std::span<const CoreEvent> events,
                                              std::int64_t total, OutputFile& out,
                                              const Console& console, bool showProgress) {
    // The bar's clock starts here, so the time spent reading the inputs does not count towards its
    // delay.
    Progress progress(console.err, showProgress, total, Progress::Clock::now());
    const engine::CoreMix mix{o.volume, o.mix, o.gain};
    std::vector<double> block(BlockSamples), modulator(BlockSamples);
    std::vector<CoreEvent> due;
    // Moves forward only, so an event is handed to the core once.
    std::size_t next = 0;
    for (std::int64_t pos = 0; pos < total;) {
        // The last block may be short: 15435 samples in blocks of 2048 make seven full ones and
        // one of 1099.
        const std::int64_t end = std::min(total, pos + BlockSamples);
        const auto len = std::size_t(end - pos);
        due.clear();
        // An event exactly at `end` waits for the next block, where its offset is 0. One at or
        // past `total` is not played.
        for (; next < events.size() && events[next].time < end; ++next)
            due.push_back(atOffset(events[next], pos));
        // The voice file stands in for the microphone, read as the live one is: only while the
        // voice mix asks for it.
        std::span<const double> mod;
        // At a mix of 0 the core gets an empty span and the voice file's samples are not read.
        if (o.mix > 0) {
            voice.Read(std::span(modulator).first(len));
            mod = std::span(modulator).first(len);
        }
        core.Process(std::span(block).first(len), mod, mix, due);
        // Checked before the write, so a block made from a failed read does not reach the file.
        // Finish comes first here and below, so that the error line starts on a line of its own.
        if (!voice.Error().empty()) {
            progress.Finish();
            return Failure(voice.Error());
        }
        if (auto written = out.Write(std::span(block).first(len)); !written) {
            progress.Finish();
            return Failure(written.error());
        }
        pos = end;
        progress.Update(pos, Progress::Clock::now());
        // Looked at after every block, the last included: a cancel seen there drops even a fully
        // rendered file, because Render then returns before Commit.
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
    // The inputs are read before the output is created, so a bad note list, MIDI file or voice
    // fails without a temporary file having been made.
    auto events = withFreeze(o);
    if (!events)
        return Failure(events.error());
    auto opened = OpenVoiceFile(o.voice);
    if (!opened)
        return Failure(opened.error());
    std::shared_ptr<VoiceFile> voice = std::move(*opened);
    // The voice's length is already in output samples, so the tail can be added to it directly.
    const std::int64_t total = voice->Length() + SampleAt(o.tail);
    auto out = CreateOutputFile(o.output, total);
    if (!out)
        return Failure(out.error());
    const std::unique_ptr<engine::VocoderCore> core = makeCore(o);
    if (auto done = renderBlocks(*core, o, *voice, *events, total, **out, console,
                                 console.errIsTerminal && !o.quiet);
        !done)
        return done;
    // Reached only when all blocks were written. On the returns above, `out` goes out of scope
    // uncommitted and its destructor removes the temporary file.
    return (*out)->Commit();
}

int Main(std::span<const std::string> args, const Console& console) {
    auto options = ParseArgs(args);
    if (!options) {
        console.err << "brimvale-render: " << options.error() << '\n';
        return ExitUsage;
    }
    // Help, the patch list and the version are answered before the inputs are looked at, in this
    // order when several are asked for.
    if (options->help) {
        console.out << Usage();
        return ExitOk;
    }
    if (options->listPatches) {
        console.out << PatchList();
        return ExitOk;
    }
    if (options->version) {
        console.out << "brimvale-render " << params::AppVersion << '\n';
        return ExitOk;
    }
    // Writing over an input would destroy the very recording the render reads.
    const std::pair<const char*, std::optional<std::string>> inputs[] = {{"voice", options->voice},
                                                                         {"MIDI", options->midi}};
    for (const auto& [what, input] : inputs)
        if (input && SameFile(options->output, *input)) {
            console.err << "brimvale-render: the output \"" << options->output << "\" is the "
                        << what << " file; choose another name with -o\n";
            return ExitUsage;
        }
    // Warnings are printed and the render goes on.
    for (const std::string& line : options->warnings)
        console.err << "brimvale-render: " << line << '\n';
    if (auto done = Render(*options, console); !done) {
        console.err << "brimvale-render: " << done.error() << '\n';
        // The flag, not the message, picks the status: a failure of another kind also returns 130
        // if the flag is set by then.
        return console.cancel && console.cancel->load() ? ExitInterrupted : ExitFailure;
    }
    return ExitOk;
}

} // namespace render
