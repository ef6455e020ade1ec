// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3_host.h"

#include <pluginterfaces/vst/ivstmessage.h>

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <dlfcn.h>

namespace vst3::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Plays the host's side of VST3 for one plugin instance: it opens the module, builds its component
// and controller, and drives it block by block. NoteOn, NoteOff and SetParam fill fixed-size lists
// held in Vst3Host::Queues; Run lends those lists to process() and then empties them, so the block
// path uses no heap of its own. State takes another way, through a growing memory stream. Load
// acquires things in a fixed order, and the destructor checks each pointer, so a failed Load
// simply drops the half-built host.
class EventList : public U::ImplementsNonDestroyable<U::Directly<IEventList>> {
public:
    int32 PLUGIN_API getEventCount() override { return int32(count); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        if (index < 0 || std::size_t(index) >= count)
            return kInvalidArgument;
        e = events[std::size_t(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override {
        // The 4097th event of a block is refused, because growing the list would allocate.
        if (count == events.size())
            return kResultFalse;
        events[count++] = e;
        return kResultOk;
    }
    // Only the count goes back to zero; old events stay in the array, hidden by the bound check in
    // getEvent.
    void Clear() { count = 0; }

private:
    std::array<Event, 4096> events{};
    std::size_t count = 0;
};

// One parameter's points within a block. The id and count are public so that ParamChanges can hand
// a used slot to another parameter.
class ParamQueue : public U::ImplementsNonDestroyable<U::Directly<IParamValueQueue>> {
public:
    ParamID id = 0;
    std::size_t count = 0;

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return int32(count); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || std::size_t(index) >= count)
            return kInvalidArgument;
        sampleOffset = points[std::size_t(index)].first;
        value = points[std::size_t(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        if (count == points.size())
            return kResultFalse;
        // Points are appended and not sorted, so a caller queues one parameter's frames in rising
        // order.
        points[count] = {sampleOffset, value};
        index = int32(count++);
        return kResultOk;
    }

private:
    std::array<std::pair<int32, ParamValue>, 256> points{};
};

class ParamChanges : public U::ImplementsNonDestroyable<U::Directly<IParameterChanges>> {
public:
    int32 PLUGIN_API getParameterCount() override { return int32(count); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && std::size_t(index) < count ? &queues[std::size_t(index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        // A second change of a parameter joins its first queue: values at frames 0 and 500 give
        // one queue of two points, not two queues.
        for (std::size_t i = 0; i < count; ++i)
            if (queues[i].id == id) {
                index = int32(i);
                return &queues[i];
            }
        if (count == queues.size())
            return nullptr;
        // The slot may still carry a parameter from an earlier block; without the reset of count,
        // new points would follow the old ones.
        queues[count].id = id;
        queues[count].count = 0;
        index = int32(count);
        return &queues[count++];
    }
    void Clear() { count = 0; }

private:
    std::array<ParamQueue, 64> queues;
    std::size_t count = 0;
};

// A growing buffer that the component reads its state from and writes it to.
class MemoryStream : public U::Implements<U::Directly<IBStream>> {
public:
    explicit MemoryStream(std::string text = {}) : data(std::move(text)) {}
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        // A negative request counts as 0, and one past the end is cut short: 4 bytes asked at
        // position 8 of 10 give 2. The subtraction cannot wrap, since seek and write keep pos
        // within the data.
        const std::size_t n = std::min(std::size_t(std::max(numBytes, 0)), data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        if (numBytesRead != nullptr)
            *numBytesRead = int32(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        // Bytes go to the end wherever pos stands.
        data.append(static_cast<const char*>(buffer), std::size_t(std::max(numBytes, 0)));
        pos = data.size();
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 to, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet   ? 0
                           : mode == kIBSeekCur ? int64(pos)
                                                : int64(data.size());
        // The target is clamped to the data: in 10 bytes, 4 back from the end is 6, and 4 beyond
        // it is 10.
        pos = std::size_t(std::clamp<int64>(base + to, 0, int64(data.size())));
        if (result != nullptr)
            *result = int64(pos);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* result) override {
        if (result != nullptr)
            *result = int64(pos);
        return kResultOk;
    }
    std::string data;
    std::size_t pos = 0;
};

// Takes the pointer by reference to null it after the release, and accepts null for whatever Load
// did not reach.
template <typename T> void release(T*& p) {
    if (p != nullptr)
        p->release();
    p = nullptr;
}

} // namespace

// Incomplete in the header, so Vst3Host's constructor and destructor have to be defined below this
// point, where unique_ptr sees the whole type.
struct Vst3Host::Queues {
    EventList events;
    ParamChanges changes;
};

Vst3Host::Vst3Host() : queues(std::make_unique<Queues>()) {}

std::unique_ptr<Vst3Host> Vst3Host::Load(const std::string& path, double sampleRate,
                                         std::size_t maxFrames, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };
    std::unique_ptr<Vst3Host> h(new Vst3Host);
    // RTLD_NOW makes a missing symbol fail here instead of in the middle of a test; RTLD_LOCAL
    // keeps the module's symbols from resolving those of other libraries.
    h->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h->library == nullptr)
        return fail(dlerror());
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(h->library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(h->library, "GetPluginFactory"));
    // The module's entry has to run before its factory is asked for, and runs only when both
    // symbols were found.
    if (entry == nullptr || getFactory == nullptr || !entry(h->library))
        return fail("no module entry");
    h->factory = getFactory();
    if (h->factory == nullptr)
        return fail("no factory");
    // Stops at the first audio class that yields a component; a class of another category is
    // passed over.
    for (int32 i = 0; i < h->factory->countClasses() && h->component == nullptr; ++i) {
        PClassInfo info;
        if (h->factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
            h->factory->createInstance(info.cid, IComponent::iid,
                                       reinterpret_cast<void**>(&h->component));
    }
    if (h->component == nullptr || h->component->initialize(nullptr) != kResultOk)
        return fail("no component");
    // This is a further counted reference, so the destructor releases processor as well as
    // component.
    if (h->component->queryInterface(IAudioProcessor::iid,
                                     reinterpret_cast<void**>(&h->processor)) != kResultOk)
        return fail("no audio processor");
    TUID controllerId;
    if (h->component->getControllerClassId(controllerId) != kResultOk ||
        h->factory->createInstance(controllerId, IEditController::iid,
                                   reinterpret_cast<void**>(&h->controller)) != kResultOk ||
        h->controller->initialize(nullptr) != kResultOk)
        return fail("no controller");
    // As hosts do, the two sides are connected for the messages they send each other.
    if (h->component->queryInterface(IConnectionPoint::iid,
                                     reinterpret_cast<void**>(&h->componentPoint)) == kResultOk &&
        h->controller->queryInterface(IConnectionPoint::iid,
                                      reinterpret_cast<void**>(&h->controllerPoint)) == kResultOk) {
        // Each call tells one side about the other, hence two. When only one side has a connection
        // point, nothing is connected and the pointer is just released at the end.
        h->componentPoint->connect(h->controllerPoint);
        h->controllerPoint->connect(h->componentPoint);
    }
    // Buses are switched on while the component is still inactive, the voice's side-chain among
    // them.
    for (MediaType type : {kAudio, kEvent})
        for (BusDirection dir : {kInput, kOutput})
            for (int32 b = 0; b < h->component->getBusCount(type, dir); ++b)
                h->component->activateBus(type, dir, b, true);
    // maxFrames is promised to the module as the longest block and is also the length of the
    // buffers below, so Run must stay within it.
    ProcessSetup setup{kRealtime, kSample32, int32(maxFrames), sampleRate};
    if (h->processor->setupProcessing(setup) != kResultOk)
        return fail("setupProcessing refused");
    h->component->setActive(true);
    h->processor->setProcessing(true);
    h->voice.assign(maxFrames, 0.0f);
    h->out.assign(maxFrames, 0.0f);
    h->outRight.assign(maxFrames, 0.0f);
    return h;
}

// Undoes Load backwards: the two sides part while both still exist, processing stops before
// deactivation, and terminate comes before the last release. The library is closed last, because
// the code behind every release lives in it.
Vst3Host::~Vst3Host() {
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    release(componentPoint);
    release(controllerPoint);
    if (processor != nullptr)
        processor->setProcessing(false);
    if (component != nullptr) {
        component->setActive(false);
        component->terminate();
    }
    if (controller != nullptr)
        controller->terminate();
    release(processor);
    release(component);
    release(controller);
    release(factory);
    if (library != nullptr) {
        if (auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")))
            exit();
        dlclose(library);
    }
}

void Vst3Host::NoteOn(std::int32_t frame, std::int16_t pitch, float velocity) {
    Event e{};
    e.sampleOffset = frame;
    e.type = Event::kNoteOnEvent;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    // No note id is given, so the note-off, which has -1 too, can be matched by pitch only.
    e.noteOn.noteId = -1;
    queues->events.addEvent(e);
}

void Vst3Host::NoteOff(std::int32_t frame, std::int16_t pitch) {
    Event e{};
    e.sampleOffset = frame;
    e.type = Event::kNoteOffEvent;
    e.noteOff.pitch = pitch;
    e.noteOff.noteId = -1;
    queues->events.addEvent(e);
}

void Vst3Host::SetParam(std::uint32_t id, double normalized, std::int32_t frame) {
    int32 index = 0;
    if (IParamValueQueue* q = queues->changes.addParameterData(id, index))
        q->addPoint(frame, normalized, index);
    // The controller hears of the change at once, the component only in the next Run.
    controller->setParamNormalized(id, normalized);
}

void Vst3Host::Run(std::int32_t frames, VoiceBus bus) {
    AudioBusBuffers in{}, output{};
    float* inChannels[] = {bus == VoiceBus::NullChannel ? nullptr : voice.data()};
    float* outChannels[] = {out.data(), outRight.data()};
    in.numChannels = 1;
    in.channelBuffers32 = inChannels;
    output.numChannels = 2;
    output.channelBuffers32 = outChannels;
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    // Missing announces no bus at all, while NullChannel still announces one whose channel pointer
    // is null.
    data.numInputs = bus == VoiceBus::Missing ? 0 : 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &output;
    data.inputParameterChanges = &queues->changes;
    data.inputEvents = &queues->events;
    processor->process(data);
    // Without this the same notes and points would be played again in the next block.
    queues->events.Clear();
    queues->changes.Clear();
}

std::string Vst3Host::GetState() {
    MemoryStream* stream = new MemoryStream;
    const bool ok = component->getState(stream) == kResultOk;
    // The text is copied out before release, which frees the stream. A refused getState gives an
    // empty string.
    std::string text = ok ? stream->data : std::string();
    stream->release();
    return text;
}

bool Vst3Host::SetState(const std::string& state) {
    // Each side gets its own stream, since the component's reading leaves the position of its
    // stream advanced. The controller is not asked if the component refuses, but both streams are
    // released either way.
    MemoryStream* forComponent = new MemoryStream(state);
    MemoryStream* forController = new MemoryStream(state);
    const bool ok = component->setState(forComponent) == kResultOk &&
                    controller->setComponentState(forController) == kResultOk;
    forComponent->release();
    forController->release();
    return ok;
}

} // namespace vst3::test
