// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device_watch.h"
#include "audio/devices.h"

#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// Checks how device lists are built from miniaudio's records, how a choice is found again by name
// and position, and how the watch reports changes. The list and choice tests mostly use hand-made
// data, while two tests open miniaudio's null backend and so need no sound hardware. The watch
// test scripts the lister's answers and compares what the listener heard after the thread is
// joined.
TEST(Devices, NamesStopAtTheFirstZeroAndTheDefaultDeviceComesFirst) {
    std::vector<ma_device_info> infos(3);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        std::memset(&infos[i], 0, sizeof(ma_device_info));
        // Each id is filled with its own byte, 0xA0 to 0xA2, so a copied id tells which record it
        // came from and whether it was copied whole.
        std::memset(&infos[i].id, int(0xA0 + i), sizeof(ma_device_id));
    }
    std::memset(infos[0].name, 'm', sizeof(infos[0].name)); // no zero byte at all
    std::strcpy(infos[1].name, "Monitor of Speakers");
    std::strcpy(infos[2].name, "Microphone");
    infos[2].name[11] = 'x'; // past the zero: not part of the name
    infos[2].isDefault = 1;

    const auto devices = audio::DevicesFrom(infos);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Microphone");
    EXPECT_EQ(devices[1].name, std::string(256, 'm'));
    EXPECT_EQ(devices[2].name, "Monitor of Speakers");
    for (std::size_t i = 0; i < 3; ++i) {
        // The expected order is records 2, 0, 1, which is what (i + 2) % 3 gives, so the bytes are
        // 0xA2, 0xA0, 0xA1.
        const auto expectByte = (unsigned char)(0xA0 + (i + 2) % 3);
        for (unsigned char b : devices[i].id)
            ASSERT_EQ(b, expectByte) << "device " << i;
    }
    EXPECT_TRUE(audio::DevicesFrom({}).empty());
}

TEST(Devices, AChoiceByNameAndPositionFindsItsEntryInAnotherList) {
    const std::vector<std::string> names = {"USB", "Built-in", "USB", "USB"};
    EXPECT_EQ(audio::FindDevice(names, {"USB", 0}), 0);
    EXPECT_EQ(audio::FindDevice(names, {"USB", 2}), 3);
    EXPECT_EQ(audio::FindDevice(names, {"Built-in", 0}), 1);
    EXPECT_EQ(audio::FindDevice(names, {"USB", 3}), std::nullopt);
    EXPECT_EQ(audio::FindDevice(names, {"Gone", 0}), std::nullopt);
    for (int i = 0; i < int(names.size()); ++i)
        EXPECT_EQ(audio::FindDevice(names, audio::ChoiceAt(names, i)), i) << i;
    EXPECT_EQ(audio::ChoiceAt(names, -1), audio::DeviceChoice{});
    EXPECT_EQ(audio::ChoiceAt(names, 4), audio::DeviceChoice{});
    // The third USB of a list that lost the built-in device is still the third.
    const std::vector<std::string> shrunk = {"USB", "USB", "USB"};
    // Entry 3 becomes USB at position 2, which is index 2 once Built-in is gone.
    EXPECT_EQ(audio::FindDevice(shrunk, audio::ChoiceAt(names, 3)), 2);
}

TEST(Devices, NullBackendListsBothDirectionsAndNoContextIsAnError) {
    const std::array<ma_backend, 1> nullBackend{ma_backend_null};
    auto ctx = audio::InitAudio(nullBackend);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    const auto lists = audio::ListDevices(*ctx);
    ASSERT_TRUE(lists.has_value()) << lists.error().message;
    EXPECT_FALSE(lists->inputs.empty());
    EXPECT_FALSE(lists->outputs.empty());
    EXPECT_FALSE(audio::ListDevices(nullptr).has_value());
}

// Builds lists whose ids are all zero, so two of them differ only by names and order.
audio::DeviceLists listsOf(std::vector<std::string> inputs, std::vector<std::string> outputs) {
    audio::DeviceLists l;
    for (auto& n : inputs)
        l.inputs.push_back({n, {}});
    for (auto& n : outputs)
        l.outputs.push_back({n, {}});
    return l;
}

TEST(DeviceWatch, ReportsEachChangeOnceAndAFailingListOnceAsNothing) {
    using Answer = std::optional<audio::DeviceLists>;
    const auto start = listsOf({"Mic"}, {"Speaker"});
    const auto grown = listsOf({"Mic", "USB"}, {"Speaker"});
    const auto other = listsOf({"Mic", "USB"}, {"Speaker", "Headphones"});
    // What the devices do, one answer per look; a failure is a server gone away.
    const std::vector<Answer> script = {start,        grown, grown, std::nullopt,
                                        std::nullopt, grown, other};
    // The first look equals the initial lists and is silent, as are the repeated grown list and
    // the second failure; the other four looks each report.
    const std::vector<Answer> expected = {grown, std::nullopt, grown, other};

    std::mutex mu;
    std::vector<Answer> heard;
    std::atomic<std::size_t> looks{0};
    auto lister = [&]() -> std::expected<audio::DeviceLists, audio::Error> {
        // Looks beyond the script repeat its last answer, so they add no further changes.
        const Answer a = script[std::min(looks++, script.size() - 1)];
        if (!a)
            return std::unexpected(audio::MakeError("ma_context_get_devices", MA_ERROR));
        return *a;
    };
    audio::DeviceWatch watch(lister, start, std::chrono::milliseconds(1), [&](const Answer& a) {
        std::lock_guard lock(mu);
        heard.push_back(a);
    });
    // Waits for at most 2000 sleeps of a millisecond, so a stuck watch fails the test instead of
    // hanging it.
    for (int i = 0; i < 2000; ++i) {
        // A look begins only after the previous answer was handled, so going past the script's
        // length means its last change has been heard.
        if (looks > script.size() + 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watch.Stop();
    const std::size_t after = looks;
    // About ten intervals, time enough for a thread still running to look again.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(looks, after) << "looked after Stop";
    // Read without the lock, since Stop has joined the only thread that writes it.
    EXPECT_EQ(heard, expected);
}

TEST(DeviceWatch, TheNullBackendsListerFindsTheSameDevicesEachTime) {
    auto lister = audio::ListerFor(ma_backend_null);
    const auto first = lister();
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_FALSE(first->outputs.empty());
    const auto second = lister();
    ASSERT_TRUE(second.has_value());
    // Equality covers names, ids and order, so unchanged devices would not look like a change to a
    // watch.
    EXPECT_EQ(*second, *first);
}

} // namespace
