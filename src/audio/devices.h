// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices of a context, as miniaudio lists them, and a pick among them by name and position.

#include "audio/context.h"
#include "audio/error.h"

#include <array>
#include <expected>
#include <miniaudio.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audio {

// miniaudio's opaque identifier of a device, copied whole.
using DeviceID = std::array<unsigned char, 256>;

// One device as listed.
struct Device {
    std::string name; // display name as miniaudio reports it
    DeviceID id;      // handed back to the open

    bool operator==(const Device&) const = default;
};

// Both directions' devices, each list with miniaudio's default device first.
struct DeviceLists {
    std::vector<Device> inputs;
    std::vector<Device> outputs;

    bool operator==(const DeviceLists&) const = default;
};

// The devices for miniaudio's device infos, the default first, the others in miniaudio's order.
// Any thread.
std::vector<Device> DevicesFrom(std::span<const ma_device_info> infos);

// Enumerates `ctx` afresh; an error when there is no context or the enumeration fails (a sound
// server gone away). Any thread but a device's own.
std::expected<DeviceLists, Error> ListDevices(const Context& ctx);

// The capture devices of `ctx`; empty when there is no context or the enumeration fails.
// Event thread.
std::vector<Device> ListInputDevices(const Context& ctx);

// A device chosen by name and its position among the devices of that name (from 0), so that the
// choice survives a list that grows, shrinks or is reordered. An empty name: the default.
struct DeviceChoice {
    std::string name;
    int position = 0;

    bool operator==(const DeviceChoice&) const = default;
};

// The index in `names` of the choice, or nothing. Any thread.
std::optional<int> FindDevice(const std::vector<std::string>& names, const DeviceChoice& choice);
// The choice that names entry `index` of `names`; the default for an index outside. Any thread.
DeviceChoice ChoiceAt(const std::vector<std::string>& names, int index);
// The devices' names, in order. Any thread.
std::vector<std::string> NamesOf(const std::vector<Device>& devices);

} // namespace audio
