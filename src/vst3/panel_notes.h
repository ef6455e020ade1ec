// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notes the view's piano plays, on their way from the controller to the processor: one
// message per MIDI message (its three bytes in one whole number), and on the processor's side a
// queue that the host's thread fills and the audio thread empties without waiting.

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vst3 {

inline constexpr const char* NoteMessageId = "brimvale.panel.midi";
inline constexpr const char* NoteBytesAttribute = "bytes";

// A message for a host that makes none itself: an ID and whole-number attributes, all that the
// controller sends.
class Message
    : public Steinberg::U::Implements<
          Steinberg::U::Directly<Steinberg::Vst::IMessage, Steinberg::Vst::IAttributeList>> {
public:
    // IMessage
    Steinberg::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID(Steinberg::FIDString newId) override {
        id = newId == nullptr ? "" : newId;
    }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }
    // IAttributeList
    Steinberg::tresult PLUGIN_API setInt(AttrID key, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID key, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID, double) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID, double&) override;
    Steinberg::tresult PLUGIN_API setString(AttrID, const Steinberg::Vst::TChar*) override;
    Steinberg::tresult PLUGIN_API getString(AttrID, Steinberg::Vst::TChar*,
                                            Steinberg::uint32) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID, const void*, Steinberg::uint32) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID, const void*&, Steinberg::uint32&) override;

private:
    std::string id;
    std::map<std::string, Steinberg::int64> ints;
};

// One MIDI message as a whole number, and back (none for a number that is not three bytes).
std::int64_t PackMidi(const std::uint8_t* bytes, std::uint32_t size);
std::optional<std::array<std::uint8_t, 3>> UnpackMidi(std::int64_t packed);

// One writer (the host's thread), one reader (the audio thread); a full queue drops the note.
class NoteQueue {
public:
    bool Push(std::int64_t packed);
    std::optional<std::int64_t> Pop();

private:
    static constexpr std::size_t Size = 256;
    std::array<std::int64_t, Size> slots{};
    std::atomic<std::size_t> head{0}, tail{0};
};

} // namespace vst3
