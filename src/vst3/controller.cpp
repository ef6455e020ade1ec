// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/controller.h"

#include "patch/factory.h"
#include "plugin/patch_controls.h"
#include "vst3/panel_notes.h"
#include "vst3/parameters.h"
#include "vst3/state.h"
#include "vst3/stream_text.h"
#include "vst3/view.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Our names and numbers are ASCII, so each byte is one UTF-16 unit.
void toString128(std::string_view from, String128 to) {
    // A String128 holds 128 units, so at most 127 characters are copied and the last unit is left
    // for the terminator: a 200-byte name keeps its first 127 bytes.
    const std::size_t n = std::min<std::size_t>(from.size(), 127);
    for (std::size_t i = 0; i < n; ++i)
        to[i] = TChar(static_cast<unsigned char>(from[i]));
    to[n] = 0;
}

// What a player typed, if it is ASCII; a character beyond it makes text no number reads.
std::string fromTChars(const TChar* s) {
    std::string text;
    // A null pointer gives empty text, and reading stops at the terminator. What comes out goes to
    // Parse, which decides whether it is a number.
    for (std::size_t i = 0; s != nullptr && s[i] != 0 && i < 128; ++i)
        text.push_back(s[i] < 128 ? char(s[i]) : '?');
    return text;
}

constexpr ProgramListID FactoryList = 1;

// The position of a parameter in Params(), which is also its position in `values`. An unknown id
// gives the size of the table, one past the last valid index, so callers compare the result with
// values.size() before they use it. The subtraction relies on FindParam returning a pointer into
// the same table.
std::size_t indexOf(ParamId id) {
    const std::span<const ParamRow> all = Params();
    const ParamRow* p = FindParam(id);
    return p == nullptr ? all.size() : std::size_t(p - all.data());
}

} // namespace

// Fills `values` with one normalized default per row of Params(), in table order. The other
// methods index both with the same number, so the two must keep the same length and order.
Controller::Controller() {
    for (const ParamRow& p : Params())
        values.push_back(ToNormalized(p, p.def));
}

// The view's callbacks capture this controller's pointer, so a view that is still open must be
// told before the controller goes. The view is not released here, because the controller holds a
// bare pointer to it and no reference.
Controller::~Controller() {
    if (view != nullptr)
        view->Orphan();
    if (handler != nullptr)
        handler->release();
}

// The context is kept with a reference of its own, since sendNote asks it for messages long after
// this call. A null context is accepted; sendNote then makes its own message.
tresult PLUGIN_API Controller::initialize(FUnknown* context) {
    if (context != nullptr) {
        context->addRef();
        hostContext = context;
    }
    return kResultOk;
}

// Gives back the references taken by connect, initialize and setComponentHandler. Each pointer is
// cleared as it is released, so a second call finds nothing left to release.
tresult PLUGIN_API Controller::terminate() {
    disconnect(processor);
    if (hostContext != nullptr) {
        hostContext->release();
        hostContext = nullptr;
    }
    return setComponentHandler(nullptr);
}

// Reads the processor's saved text and takes the control ports' values from it. If the stream
// can't be read, the present values stay as they were.
tresult PLUGIN_API Controller::setComponentState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    const std::optional<std::string> text = ReadStreamText(*state);
    if (!text)
        return kResultFalse;
    setPorts(ReadState(*text));
    return kResultOk;
}

void Controller::setPorts(const plugin::ControlValues& plain) {
    const std::span<const ParamRow> all = Params();
    // A port's parameter id doubles as its index in `plain`. The IsPort test must come first,
    // because the other parameters' ids are not port numbers and could index outside the array.
    // Those parameters, the program among them, keep their values.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (IsPort(all[i]))
            values[i] = ToNormalized(all[i], plain[all[i].id]);
    showAll();
}

void Controller::showAll() {
    const std::span<const ParamRow> all = Params();
    // Without an open view this does nothing. The view works in plain values, so the stored
    // normalized ones are converted on the way out.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (view != nullptr && IsPort(all[i]))
            view->ControlChanged(all[i].id, float(ToPlain(all[i], values[i])));
}

tresult PLUGIN_API Controller::connect(IConnectionPoint* other) {
    if (other == nullptr)
        return kInvalidArgument;
    // One peer is held at a time: the reference to an earlier one is given back before the new one
    // is stored.
    disconnect(processor);
    other->addRef();
    processor = other;
    return kResultOk;
}

tresult PLUGIN_API Controller::disconnect(IConnectionPoint* other) {
    // Anything but the stored peer is refused, null included, which is why connect and terminate
    // may call this with nothing connected.
    if (other == nullptr || other != processor)
        return kResultFalse;
    processor->release();
    processor = nullptr;
    return kResultOk;
}

// A message the host makes can cross to a processor in another process; ours is for the hosts
// that make none.
void Controller::sendNote(const std::uint8_t* bytes, std::uint32_t size) {
    // Packed before anything is allocated: PackMidi answers -1 for a null pointer or a length
    // outside 1 to 3, and such a message is dropped, as is any note played while no processor is
    // connected.
    const std::int64_t packed = PackMidi(bytes, size);
    if (processor == nullptr || packed < 0)
        return;
    IMessage* message = nullptr;
    IHostApplication* app = nullptr;
    if (hostContext != nullptr &&
        hostContext->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&app)) ==
            kResultOk &&
        app != nullptr) {
        // createInstance takes its ids as mutable arrays, so the constant interface id is copied
        // first. The same id serves as both the class and the interface wanted.
        TUID iid;
        std::memcpy(iid, IMessage::iid, sizeof(TUID));
        // A refusal resets the pointer, so the fallback below also covers a host that has the
        // interface but can't make a message.
        if (app->createInstance(iid, iid, reinterpret_cast<void**>(&message)) != kResultOk)
            message = nullptr;
        app->release();
    }
    if (message == nullptr)
        message = new Message;
    message->setMessageID(NoteMessageId);
    if (message->getAttributes() != nullptr &&
        message->getAttributes()->setInt(NoteBytesAttribute, packed) == kResultOk)
        processor->notify(message);
    // Either way of making the message left us one reference, and this gives it back. A receiver
    // that wants to keep the message must take its own.
    message->release();
}

// A port number from the view is used directly as a parameter id. Numbers that are unknown or
// belong to a parameter that isn't a port are ignored.
void Controller::editFromView(std::uint32_t port, float value) {
    const std::size_t i = indexOf(port);
    if (i == values.size() || !IsPort(Params()[i]))
        return;
    // Stored before the host is told, so a host that asks for the value during performEdit already
    // gets the new one.
    values[i] = ToNormalized(Params()[i], value);
    if (handler != nullptr) {
        // Hosts expect performEdit between beginEdit and endEdit. Every value from the view is
        // sent as a complete gesture of its own, so a drag that reports ten values makes ten
        // gestures.
        handler->beginEdit(port);
        handler->performEdit(port, values[i]);
        handler->endEdit(port);
    }
}

// Everything the controller knows is the component's state.
tresult PLUGIN_API Controller::setState(IBStream*) {
    return kResultOk;
}

tresult PLUGIN_API Controller::getState(IBStream*) {
    return kResultOk;
}

int32 PLUGIN_API Controller::getParameterCount() {
    return int32(Params().size());
}

tresult PLUGIN_API Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    const std::span<const ParamRow> all = Params();
    if (paramIndex < 0 || std::size_t(paramIndex) >= all.size())
        return kInvalidArgument;
    const ParamRow& p = all[std::size_t(paramIndex)];
    info.id = p.id;
    toString128(p.title, info.title);
    toString128(p.title, info.shortTitle);
    toString128(p.unit, info.units);
    info.stepCount = StepCount(p);
    info.defaultNormalizedValue = ToNormalized(p, p.def);
    info.unitId = kRootUnitId;
    // Hidden is tested first, so a hidden parameter gets neither the automation flag nor the list
    // flag. The program parameter is marked as a program change and not as automatable; the rest
    // can be automated, and Bands is also shown as a list.
    if (p.hidden)
        info.flags = ParameterInfo::kIsHidden;
    else if (p.id == ProgramParam) {
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        info.unitId = kRootUnitId;
    } else
        info.flags = ParameterInfo::kCanAutomate |
                     (p.id == plugin::Bands ? ParameterInfo::kIsList : ParameterInfo::kNoFlags);
    return kResultOk;
}

tresult PLUGIN_API Controller::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) {
    const ParamRow* p = FindParam(id);
    if (p == nullptr)
        return kInvalidArgument;
    // Formats the value the host passes in, not the stored one, so a host can ask for the text of
    // any position without moving the parameter.
    toString128(Format(*p, ToPlain(*p, valueNormalized)), string);
    return kResultOk;
}

tresult PLUGIN_API Controller::getParamValueByString(ParamID id, TChar* string,
                                                     ParamValue& valueNormalized) {
    const ParamRow* p = FindParam(id);
    if (p == nullptr)
        return kInvalidArgument;
    const std::optional<double> plain = Parse(*p, fromTChars(string));
    if (!plain)
        return kResultFalse;
    // This converts only: `values` is untouched until the host calls setParamNormalized. On
    // failure the output argument is left alone.
    valueNormalized = ToNormalized(*p, *plain);
    return kResultOk;
}

ParamValue PLUGIN_API Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const ParamRow* p = FindParam(id);
    return p == nullptr ? valueNormalized : ToPlain(*p, valueNormalized);
}

ParamValue PLUGIN_API Controller::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const ParamRow* p = FindParam(id);
    return p == nullptr ? plainValue : ToNormalized(*p, plainValue);
}

ParamValue PLUGIN_API Controller::getParamNormalized(ParamID id) {
    const std::size_t i = indexOf(id);
    return i < values.size() ? values[i] : 0.0;
}

tresult PLUGIN_API Controller::setParamNormalized(ParamID id, ParamValue value) {
    const std::size_t i = indexOf(id);
    if (i == values.size())
        return kInvalidArgument;
    // NaN needs its own test because std::clamp would return it unchanged. It keeps the old value;
    // other input is limited, so 1.5 is stored as 1.
    values[i] = std::isnan(value) ? values[i] : std::clamp(value, 0.0, 1.0);
    // The view is told directly and the handler is not: the change came from the host, and
    // reporting it back as an edit would echo it.
    if (view != nullptr && IsPort(Params()[i]))
        view->ControlChanged(id, float(ToPlain(Params()[i], values[i])));
    if (id == ProgramParam) {
        // The host sends the processor the same change; the controls follow it here.
        const auto bank = plugin::FactoryControls();
        // Rounding matters because the normalized value may not convert back exactly: 2.9999 must
        // select program 3, where truncation would give 2.
        const auto program = std::size_t(std::lround(ToPlain(*FindParam(id), values[i])));
        if (program < bank.size()) {
            // A program rewrites many parameters at once, so the host is asked to read all the
            // values again instead of getting an edit for each. setPorts runs first so that it
            // reads the new ones.
            setPorts(bank[program]);
            if (handler != nullptr)
                handler->restartComponent(kParamValuesChanged);
        }
    }
    return kResultOk;
}

tresult PLUGIN_API Controller::setComponentHandler(IComponentHandler* newHandler) {
    // The new handler is retained before the old one is released. If both are the same object, the
    // opposite order could destroy it in between. Null is accepted and clears the handler, which
    // terminate relies on.
    if (newHandler != nullptr)
        newHandler->addRef();
    if (handler != nullptr)
        handler->release();
    handler = newHandler;
    return kResultOk;
}

IPlugView* PLUGIN_API Controller::createView(FIDString name) {
    // One view can be open at a time. A second request gets null until the first view's last
    // callback clears `view`.
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || view != nullptr ||
        PanelCalls() == nullptr)
        return nullptr;
    View::Outputs outputs;
    outputs.edit = [this](std::uint32_t port, float value) { editFromView(port, value); };
    outputs.play = [this](const std::uint8_t* bytes, std::uint32_t size) { sendNote(bytes, size); };
    view = new View(
        std::move(outputs), [this] { showAll(); }, [this] { view = nullptr; });
    // The caller receives the reference that came with `new`; the controller's own pointer doesn't
    // count as one.
    return view;
}

// The channel is ignored, so a controller number moves the same parameter on every channel. Buses
// other than the first have no mapping.
tresult PLUGIN_API Controller::getMidiControllerAssignment(int32 busIndex, int16,
                                                           CtrlNumber midiControllerNumber,
                                                           ParamID& id) {
    const std::optional<ParamId> mapped = MidiParam(midiControllerNumber);
    if (busIndex != 0 || !mapped)
        return kResultFalse;
    id = *mapped;
    return kResultTrue;
}

int32 PLUGIN_API Controller::getUnitCount() {
    return 1;
}

tresult PLUGIN_API Controller::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0)
        return kInvalidArgument;
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    toString128("Brimvale", info.name);
    info.programListId = FactoryList;
    return kResultOk;
}

int32 PLUGIN_API Controller::getProgramListCount() {
    return 1;
}

tresult PLUGIN_API Controller::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0)
        return kInvalidArgument;
    info.id = FactoryList;
    toString128("Factory", info.name);
    // The count and the names come from patch::Factory(), while setParamNormalized loads values
    // from plugin::FactoryControls() by the same index, so the two banks must keep the same order.
    info.programCount = int32(patch::Factory().size());
    return kResultOk;
}

tresult PLUGIN_API Controller::getProgramName(ProgramListID listId, int32 programIndex,
                                              String128 name) {
    const auto bank = patch::Factory();
    if (listId != FactoryList || programIndex < 0 || std::size_t(programIndex) >= bank.size())
        return kInvalidArgument;
    toString128(bank[std::size_t(programIndex)].patch.name, name);
    return kResultOk;
}

tresult PLUGIN_API Controller::getProgramInfo(ProgramListID, int32, Steinberg::Vst::CString,
                                              String128) {
    return kNotImplemented;
}

tresult PLUGIN_API Controller::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}

tresult PLUGIN_API Controller::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kNotImplemented;
}

UnitID PLUGIN_API Controller::getSelectedUnit() {
    return kRootUnitId;
}

tresult PLUGIN_API Controller::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

// With a single unit, every bus belongs to the root, so the arguments needn't be looked at.
tresult PLUGIN_API Controller::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) {
    unitId = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API Controller::setUnitProgramData(int32, int32, IBStream*) {
    return kNotImplemented;
}

} // namespace vst3
