// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal VST3 host for tests, on the same interface headers as the module: loads a module
// file, makes its component and controller, and runs blocks with notes, parameter changes
// and a voice on the first input bus. Test thread.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vst3::test {

class Vst3Host {
public:
    // The module at `path` with its first audio module class, set up for `sampleRate` and
    // blocks of up to maxFrames and processing; null (with the reason in *why) on any failure.
    static std::unique_ptr<Vst3Host> Load(const std::string& path, double sampleRate,
                                          std::size_t maxFrames, std::string* why = nullptr);
    ~Vst3Host();
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    Steinberg::IPluginFactory* Factory() const { return factory; }
    Steinberg::Vst::IComponent* Component() const { return component; }
    Steinberg::Vst::IAudioProcessor* Processor() const { return processor; }
    Steinberg::Vst::IEditController* Controller() const { return controller; }

    // Queues for the next Run: a note at `frame`, a parameter's normalized value at `frame`
    // (as a host sends automation and mapped MIDI controllers).
    void NoteOn(std::int32_t frame, std::int16_t pitch, float velocity);
    void NoteOff(std::int32_t frame, std::int16_t pitch);
    void SetParam(std::uint32_t id, double normalized, std::int32_t frame = 0);
    // The voice input's buffer, maxFrames long; write it before Run.
    std::span<float> Voice() { return voice; }
    // The output of the latest Run: the left channel, and the right.
    std::span<const float> Out() const { return out; }
    std::span<const float> OutRight() const { return outRight; }
    // How the voice reaches the plugin: on its bus, no bus at all, or a bus whose channel
    // pointer is null (as hosts hand over an input they have nothing for).
    enum class VoiceBus { Connected, Missing, NullChannel };
    // Processes `frames` (at most maxFrames) and empties the queues; nothing here allocates,
    // so that a test can count the module's allocations around it.
    void Run(std::int32_t frames, VoiceBus bus = VoiceBus::Connected);

    // The component's state as the host stores it, and given back to component and controller.
    std::string GetState();
    bool SetState(const std::string& state);

    struct Queues;

private:
    Vst3Host();

    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    std::vector<float> voice, out, outRight;
    std::unique_ptr<Queues> queues;
};

} // namespace vst3::test
