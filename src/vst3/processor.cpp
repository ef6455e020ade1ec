// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/processor.h"

#include "plugin/patch_controls.h"
#include "vst3/class_ids.h"
#include "vst3/parameters.h"
#include "vst3/state.h"
#include "vst3/stream_text.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Carries a host's parameter changes, note events and state into the performer, and its sound back
// out. Plain control values sit in an array of atomics that setState and the audio thread both
// write; each block copies them once and renders from the copy. Everything that is MIDI, whether
// from mapped controllers, the view's piano or the event list, goes through queueMidi into one
// list ordered by frame. A block needs a performer from setupProcessing; until there is one,
// process writes silence. Notes from the view arrive in notify on another thread and cross over
// through panelNotes.
void copyName(std::u16string_view from, String128 to) {
    const std::size_t n = std::min<std::size_t>(from.size(), 127);
    std::copy_n(from.begin(), n, to);
    to[n] = 0;
}

// Full scale is 127, and 0.5 gives 63.5, which rounds up to 64.
std::uint8_t sevenBits(double normalized) {
    return std::uint8_t(std::lround(std::clamp(normalized, 0.0, 1.0) * 127));
}

} // namespace

Processor::Processor() {
    // An atomic array has no useful starting values of its own, so the defaults are stored before
    // a host can ask for the state or a block.
    const plugin::ControlValues defaults = plugin::DefaultControls();
    for (std::size_t p = 0; p < controls.size(); ++p)
        controls[p].store(defaults[p], std::memory_order_relaxed);
    // Made here, not on the audio thread's first look-up.
    Params();
    plugin::FactoryControls();
}

tresult PLUGIN_API Processor::initialize(FUnknown*) {
    return kResultOk;
}

tresult PLUGIN_API Processor::terminate() {
    // With the performer gone, the next setupProcessing builds a new one even at the same sample
    // rate.
    performer.reset();
    return kResultOk;
}

tresult PLUGIN_API Processor::getControllerClassId(TUID classId) {
    std::memcpy(classId, ControllerUid, sizeof(TUID));
    return kResultOk;
}

tresult PLUGIN_API Processor::setIoMode(IoMode) {
    return kResultOk;
}

int32 PLUGIN_API Processor::getBusCount(MediaType type, BusDirection dir) {
    if (type == kEvent)
        return dir == kInput ? 1 : 0;
    return 1; // the voice in, the sound out
}

tresult PLUGIN_API Processor::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus) {
    // There is a single bus of each kind, so only index 0 is valid, and events have no output bus
    // to describe.
    if (index != 0 || (type == kEvent && dir != kInput))
        return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kEvent) {
        bus.channelCount = 16;
        bus.busType = kMain;
        copyName(u"MIDI in", bus.name);
    } else {
        bus.channelCount = dir == kInput ? 1 : 2;
        // The voice is a side-chain: hosts route another track's audio to it.
        bus.busType = dir == kInput ? kAux : kMain;
        copyName(dir == kInput ? u"Voice" : u"Out", bus.name);
    }
    return kResultOk;
}

tresult PLUGIN_API Processor::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult PLUGIN_API Processor::activateBus(MediaType, BusDirection, int32 index, TBool) {
    return index == 0 ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API Processor::setActive(TBool state) {
    // Clears what is left from the last run when the host switches on. A host may activate before
    // any setup has succeeded, hence the null check.
    if (state && performer != nullptr)
        performer->Reset();
    return kResultOk;
}

tresult PLUGIN_API Processor::setState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    const std::optional<std::string> text = ReadStreamText(*state);
    if (!text)
        return kResultFalse;
    // The text is read in full before the first store, so a stream that fails leaves the controls
    // as they were.
    const plugin::ControlValues values = ReadState(*text);
    for (std::size_t p = 0; p < controls.size(); ++p)
        controls[p].store(values[p], std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    plugin::ControlValues values;
    for (std::size_t p = 0; p < controls.size(); ++p)
        values[p] = controls[p].load(std::memory_order_relaxed);
    std::string text = WriteState(values);
    int32 written = 0;
    // A stream may accept fewer bytes than it was given and still report success; a state cut
    // short counts as a failure.
    if (state->write(text.data(), int32(text.size()), &written) != kResultOk ||
        written != int32(text.size()))
        return kResultFalse;
    return kResultOk;
}

tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
    // A mono output, for a host that asks for one, carries the mono sound.
    const bool monoIn = numIns == 0 || (numIns == 1 && inputs[0] == SpeakerArr::kMono);
    // Nothing is stored about the arrangement accepted: process goes by the channel count that
    // comes with each block.
    const bool out =
        numOuts == 1 && (outputs[0] == SpeakerArr::kStereo || outputs[0] == SpeakerArr::kMono);
    return monoIn && out ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Processor::getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arr) {
    if (index != 0)
        return kInvalidArgument;
    arr = dir == kOutput ? SpeakerArr::kStereo : SpeakerArr::kMono;
    return kResultOk;
}

tresult PLUGIN_API Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Processor::getLatencySamples() {
    return 0;
}

tresult PLUGIN_API Processor::setupProcessing(ProcessSetup& setup) {
    // Written as a negation so that a NaN sample rate is refused along with zero and negative
    // ones.
    if (setup.symbolicSampleSize != kSample32 || !(setup.sampleRate > 0))
        return kResultFalse;
    // A host may call this repeatedly with the same rate; the performer, with whatever it holds,
    // is then kept.
    if (performer == nullptr || setup.sampleRate != sampleRate) {
        try {
            performer = std::make_unique<plugin::Performer>(setup.sampleRate);
        } catch (const std::bad_alloc&) {
            // The exception must not cross the plugin interface. Dropping the old performer, which
            // was made for another rate, leaves process writing silence, and the null pointer
            // makes the next call try again.
            performer.reset();
            return kOutOfMemory;
        }
        sampleRate = setup.sampleRate;
    }
    return kResultOk;
}

tresult PLUGIN_API Processor::setProcessing(TBool) {
    return kResultOk;
}

// Audio thread; does not allocate, lock or wait.
tresult PLUGIN_API Processor::process(ProcessData& data) {
    // The list belongs to one block: frames count from that block's start, so nothing may be
    // carried over.
    pendingCount = 0;
    // Parameter changes go in first, and queueMidi keeps the order of arrival within a frame, so a
    // pedal change at frame 0 takes effect before a note at frame 0.
    readParameterChanges(data.inputParameterChanges);
    // The view's notes first: they were played before this block's events were made.
    while (const std::optional<std::int64_t> packed = panelNotes.Pop())
        if (const auto bytes = UnpackMidi(*packed))
            queueMidi(0, (*bytes)[0], (*bytes)[1], (*bytes)[2]);
    readEvents(data.inputEvents);
    // A host may call with no samples or no output just to hand over parameter changes. By now
    // those are in the controls, where the next block finds them.
    if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs[0].numChannels < 1 ||
        data.outputs[0].channelBuffers32 == nullptr ||
        data.outputs[0].channelBuffers32[0] == nullptr)
        return kResultOk; // a control change waits for a block that can apply it
    const auto frames = std::uint32_t(data.numSamples);
    float** out = data.outputs[0].channelBuffers32;
    // The output buffers are the host's and may hold anything, so they are filled with zeros when
    // there is nothing to render with.
    if (performer == nullptr || data.symbolicSampleSize != kSample32) {
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
            if (out[c] != nullptr)
                std::fill_n(out[c], frames, 0.0f);
        return kResultOk;
    }
    // A copy for the whole block, so a setState on another thread cannot change a control halfway
    // through the render.
    plugin::ControlValues values;
    for (std::size_t p = 0; p < controls.size(); ++p)
        values[p] = controls[p].load(std::memory_order_relaxed);
    // The block's controls go in first, then its messages in frame order, and only then is the
    // sound rendered.
    performer->Begin(values);
    for (std::size_t i = 0; i < pendingCount; ++i)
        performer->AddMidi(pending[i].bytes, pending[i].frame, frames);
    const float* voice = nullptr;
    if (data.numInputs > 0 && data.inputs != nullptr && data.inputs[0].numChannels > 0 &&
        data.inputs[0].channelBuffers32 != nullptr)
        voice = data.inputs[0].channelBuffers32[0]; // null too: a host that gave no voice
    const int32 channels = data.outputs[0].numChannels;
    // The second channel is passed only when the host has one; with null the performer has a
    // single buffer to write.
    performer->Render(out[0], voice, frames, channels >= 2 ? out[1] : nullptr);
    // Channels past the second repeat the first, so that none is left unwritten.
    for (int32 c = 2; c < channels; ++c)
        if (out[c] != nullptr)
            std::copy_n(out[0], frames, out[c]);
    // A set bit would tell the host that the channel is silent and may be skipped.
    data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

tresult PLUGIN_API Processor::notify(IMessage* message) {
    // The ID is compared as text, since the message may come from the host's own class or from
    // Message and the pointers would differ.
    if (message == nullptr || message->getMessageID() == nullptr ||
        std::strcmp(message->getMessageID(), NoteMessageId) != 0 ||
        message->getAttributes() == nullptr)
        return kResultFalse;
    int64 packed = 0;
    // Numbers that do not unpack to three bytes are turned away here, so they take no slot in the
    // queue.
    if (message->getAttributes()->getInt(NoteBytesAttribute, packed) != kResultOk ||
        !UnpackMidi(packed))
        return kResultFalse;
    // A full queue is reported to the sender as a failure; this thread does not wait for the audio
    // thread to make room.
    return panelNotes.Push(packed) ? kResultOk : kResultFalse;
}

uint32 PLUGIN_API Processor::getTailSamples() {
    return kInfiniteTail; // the voice keeps the bands open whether or not a note starts
}

// A control takes the value of its last change in the block (the block starts with it); a
// mapped MIDI controller becomes its message at each change's frame. A program change comes
// first, so that a control changed in the same block keeps its change.
void Processor::readParameterChanges(IParameterChanges* changes) {
    if (changes == nullptr)
        return;
    const int32 count = changes->getParameterCount();
    // Two passes, because the host may list its queues in any order. If a block brings both patch
    // 2 and a new volume, this pass loads all of patch 2's controls and the next one puts the new
    // volume on top.
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        int32 frame = 0;
        ParamValue value = 0;
        // Only the last point counts: a patch chosen and replaced within one block would have no
        // effect on the sound.
        if (queue == nullptr || queue->getParameterId() != ProgramParam ||
            queue->getPointCount() <= 0 ||
            queue->getPoint(queue->getPointCount() - 1, frame, value) != kResultOk)
            continue;
        const auto bank = plugin::FactoryControls();
        const auto program = std::size_t(std::lround(ToPlain(*FindParam(ProgramParam), value)));
        // The parameter's range covers at least two places even for a shorter bank, so the place
        // is checked before it is used as an index.
        if (program < bank.size())
            for (std::size_t p = 0; p < controls.size(); ++p)
                controls[p].store(bank[program][p], std::memory_order_relaxed);
    }
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr)
            continue;
        const ParamRow* row = FindParam(queue->getParameterId());
        const int32 points = queue->getPointCount();
        // The program change is already done, and its ID is not a port, so it must not reach the
        // store into controls below.
        if (row == nullptr || points <= 0 || row->id == ProgramParam)
            continue;
        int32 frame = 0;
        ParamValue value = 0;
        // Rows that are not hidden are control ports here, which makes the ID a valid index into
        // controls.
        if (!row->hidden) {
            if (queue->getPoint(points - 1, frame, value) == kResultOk)
                controls[row->id].store(float(ToPlain(*row, value)), std::memory_order_relaxed);
            continue;
        }
        // Every point is kept, unlike for a control: a pedal pressed and released within one block
        // has to arrive as two messages.
        for (int32 k = 0; k < points; ++k) {
            if (queue->getPoint(k, frame, value) != kResultOk)
                continue;
            // Taking the base off gives back the controller number that MidiParam added to it.
            switch (row->id - MidiParamBase) {
            case PitchBendController: {
                // Fourteen bits, split into two data bytes with the low seven first. The centre,
                // 0.5, gives 8191.5, rounded to 8192, and so the bytes 0 and 64; full up gives
                // 16383, or 127 and 127.
                const long bend = std::lround(std::clamp(value, 0.0, 1.0) * 16383);
                queueMidi(frame, 0xE0, std::uint8_t(bend & 0x7F), std::uint8_t(bend >> 7));
                break;
            }
            case SustainController:
            case FreezeController:
                queueMidi(frame, 0xB0, std::uint8_t(row->id - MidiParamBase), sevenBits(value));
                break;
            case AllNotesOffController:
                // This message has no amount, so its data byte is 0 whatever the point's value.
                queueMidi(frame, 0xB0, AllNotesOffController, 0);
                break;
            case AllSoundOffController:
                queueMidi(frame, 0xB0, AllSoundOffController, 0);
                break;
            default:
                break;
            }
        }
    }
}

void Processor::readEvents(IEventList* events) {
    if (events == nullptr)
        return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk || e.busIndex != 0)
            continue;
        // A data byte in MIDI has seven bits, so a pitch outside 0 to 127 is skipped; the cast
        // below would otherwise make another note or an invalid byte of it.
        if (e.type == Event::kNoteOnEvent && e.noteOn.pitch >= 0 && e.noteOn.pitch < 128) {
            // A note-on that a host gave the smallest velocity still starts a note.
            const std::uint8_t velocity =
                std::max<std::uint8_t>(sevenBits(e.noteOn.velocity), e.noteOn.velocity > 0);
            // A velocity of 0.001 rounds to 0, which in MIDI means a note-off, so it has been
            // raised to 1; an exact 0 stays 0. The status byte's channel bits are 0, so notes from
            // every channel of the bus are played alike.
            queueMidi(e.sampleOffset, 0x90, std::uint8_t(e.noteOn.pitch), velocity);
        } else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch >= 0 &&
                   e.noteOff.pitch < 128) {
            queueMidi(e.sampleOffset, 0x80, std::uint8_t(e.noteOff.pitch),
                      sevenBits(e.noteOff.velocity));
        }
    }
}

// Keeps the block's messages in time order, and those at one frame in the order they came.
void Processor::queueMidi(int32 frame, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2) {
    // The array has a fixed size because the audio thread may not allocate; once it is full,
    // further messages of this block are dropped.
    if (pendingCount == pending.size())
        return;
    // Walks back from the end and moves later messages up one slot. With frames 0 and 64 queued, a
    // message at 32 moves 64 to slot 2 and takes slot 1. The strict comparison stops at an equal
    // frame, which is what keeps ties in order of arrival.
    std::size_t at = pendingCount;
    while (at > 0 && pending[at - 1].frame > frame) {
        pending[at] = pending[at - 1];
        --at;
    }
    pending[at] = {frame, {status, data1, data2}};
    ++pendingCount;
}

} // namespace vst3
