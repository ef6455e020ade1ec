// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The VST3 component: one event input (notes, and the MIDI controllers the host maps to our
// hidden parameters), the voice on an auxiliary (side-chain) input, a mono output, and the
// state as `id = value` text. process() runs the shared Performer and never allocates, locks
// or waits; everything it uses is made in setupProcessing.

#include "plugin/performer.h"
#include "vst3/panel_notes.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vst3 {

class Processor
    : public Steinberg::U::Implements<
          Steinberg::U::Directly<Steinberg::Vst::IComponent, Steinberg::Vst::IAudioProcessor,
                                 Steinberg::Vst::IConnectionPoint>,
          Steinberg::U::Indirectly<Steinberg::IPluginBase>> {
public:
    Processor();

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type,
                                             Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index,
                                             Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API
    getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                      Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API
    canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    // IConnectionPoint: the notes the view's piano plays come as messages from the controller.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    // A MIDI message waiting for its place among a block's others.
    struct PendingMidi {
        std::int32_t frame;
        std::array<std::uint8_t, 3> bytes;
    };

    void readParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void readEvents(Steinberg::Vst::IEventList* events);
    void queueMidi(std::int32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    // The controls' plain values, by port: set by the host's parameter changes on the audio
    // thread and by setState on another, read by both.
    std::array<std::atomic<float>, plugin::PortCount> controls;
    std::unique_ptr<plugin::Performer> performer;
    double sampleRate = 0;
    std::array<PendingMidi, plugin::Performer::MaxEvents> pending{};
    std::size_t pendingCount = 0;
    NoteQueue panelNotes;
};

} // namespace vst3
