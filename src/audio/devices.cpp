// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/devices.h"

#include <algorithm>
#include <cstring>

namespace audio {

// Copies miniaudio's device records into plain values that compare by name and id, and picks
// entries from name lists by name and position. Both directions of a listing pass through
// DevicesFrom, so they share its order. The assertion keeps DeviceID as large as miniaudio's id,
// since ids are copied byte for byte.
static_assert(sizeof(ma_device_id) == std::tuple_size_v<DeviceID>);

static Device deviceOf(const ma_device_info& info) {
    Device d;
    // The bound matters when the name fills its array with no zero byte: the whole array is then
    // taken.
    d.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
    std::memcpy(d.id.data(), &info.id, d.id.size());
    return d;
}

std::vector<Device> DevicesFrom(std::span<const ma_device_info> infos) {
    std::vector<Device> out;
    out.reserve(infos.size());
    // A sound server lists the monitors of its outputs among the capture devices, often first;
    // the default device is the one a performer means to sing into.
    for (const bool defaults : {true, false})
        for (const ma_device_info& info : infos)
            if ((info.isDefault != 0) == defaults)
                out.push_back(deviceOf(info));
    return out;
}

std::expected<DeviceLists, Error> ListDevices(const Context& ctx) {
    if (!ctx)
        return std::unexpected(MakeError("ma_context_get_devices", MA_INVALID_ARGS));
    // The context owns these arrays, so their entries are copied out before returning.
    ma_device_info* playback = nullptr;
    ma_device_info* capture = nullptr;
    ma_uint32 playbackCount = 0, captureCount = 0;
    if (ma_result r =
            ma_context_get_devices(ctx.get(), &playback, &playbackCount, &capture, &captureCount);
        r != MA_SUCCESS)
        return std::unexpected(MakeError("ma_context_get_devices", r));
    DeviceLists lists;
    if (capture)
        lists.inputs = DevicesFrom(std::span(capture, captureCount));
    if (playback)
        lists.outputs = DevicesFrom(std::span(playback, playbackCount));
    return lists;
}

std::vector<Device> ListInputDevices(const Context& ctx) {
    auto lists = ListDevices(ctx);
    return lists ? std::move(lists->inputs) : std::vector<Device>{};
}

std::optional<int> FindDevice(const std::vector<std::string>& names, const DeviceChoice& choice) {
    int seen = 0;
    // The position advances only on equal names: in USB, Built-in, USB, USB the choice USB at 2
    // passes indexes 0 and 2 and returns 3.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == choice.name && seen++ == choice.position)
            return int(i);
    return std::nullopt;
}

DeviceChoice ChoiceAt(const std::vector<std::string>& names, int index) {
    if (index < 0 || index >= int(names.size()))
        return {};
    const std::string& name = names[std::size_t(index)];
    // Equal names before the index give the position, the inverse of FindDevice: index 3 of USB,
    // Built-in, USB, USB becomes USB at 2.
    return {name, int(std::count(names.begin(), names.begin() + index, name))};
}

std::vector<std::string> NamesOf(const std::vector<Device>& devices) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& d : devices)
        names.push_back(d.name);
    return names;
}

} // namespace audio
