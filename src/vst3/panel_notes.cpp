// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/panel_notes.h"

namespace vst3 {

using namespace Steinberg;

tresult PLUGIN_API Message::setInt(AttrID key, int64 value) {
    if (key == nullptr)
        return kInvalidArgument;
    ints[key] = value;
    return kResultOk;
}

tresult PLUGIN_API Message::getInt(AttrID key, int64& value) {
    // A null key is treated like a missing one. In both cases `value` is left unwritten.
    const auto it = key == nullptr ? ints.end() : ints.find(key);
    if (it == ints.end())
        return kResultFalse;
    value = it->second;
    return kResultOk;
}

// Integers are all this message carries: the setters for other types report that they aren't
// implemented, and the getters find nothing.
tresult PLUGIN_API Message::setFloat(AttrID, double) {
    return kNotImplemented;
}
tresult PLUGIN_API Message::getFloat(AttrID, double&) {
    return kResultFalse;
}
tresult PLUGIN_API Message::setString(AttrID, const Vst::TChar*) {
    return kNotImplemented;
}
tresult PLUGIN_API Message::getString(AttrID, Vst::TChar*, uint32) {
    return kResultFalse;
}
tresult PLUGIN_API Message::setBinary(AttrID, const void*, uint32) {
    return kNotImplemented;
}
tresult PLUGIN_API Message::getBinary(AttrID, const void*&, uint32&) {
    return kResultFalse;
}

std::int64_t PackMidi(const std::uint8_t* bytes, std::uint32_t size) {
    if (bytes == nullptr || size == 0 || size > 3)
        return -1;
    // The length sits above the three data bytes, and the first byte is lowest. The note-on 90 3C
    // 64 (hex) becomes 0x03643C90. Valid results are positive, so -1 can't be mistaken for one.
    std::int64_t packed = std::int64_t(size) << 24;
    for (std::uint32_t i = 0; i < size; ++i)
        packed |= std::int64_t(bytes[i]) << (8 * i);
    return packed;
}

std::optional<std::array<std::uint8_t, 3>> UnpackMidi(std::int64_t packed) {
    // Reverses PackMidi: 0x03643C90 gives length 3, then 90, 3C, 64. Bytes beyond the length stay
    // zero.
    const std::int64_t size = packed >> 24;
    if (packed < 0 || size < 1 || size > 3)
        return std::nullopt;
    std::array<std::uint8_t, 3> bytes{};
    for (std::int64_t i = 0; i < size; ++i)
        bytes[std::size_t(i)] = std::uint8_t(packed >> (8 * i));
    return bytes;
}

bool NoteQueue::Push(std::int64_t packed) {
    // One thread may push and one may pop. The counters keep growing and are reduced modulo Size
    // to find a slot, so equal counters mean empty and a difference of Size means full.
    const std::size_t t = tail.load(std::memory_order_relaxed);
    if (t - head.load(std::memory_order_acquire) == Size)
        return false;
    slots[t % Size] = packed;
    // Published after the slot is written, so a reader that sees the new tail also sees the note.
    tail.store(t + 1, std::memory_order_release);
    return true;
}

std::optional<std::int64_t> NoteQueue::Pop() {
    const std::size_t h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire))
        return std::nullopt;
    const std::int64_t packed = slots[h % Size];
    // Moving head hands the slot back to the writer, so the note must be copied out first.
    head.store(h + 1, std::memory_order_release);
    return packed;
}

} // namespace vst3
