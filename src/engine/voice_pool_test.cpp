// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::Voice;
using engine::VoicePool;

// Checks the pool without rendering: a repeated note keeps its place, and finished voices leave
// without disturbing the others. The helper lists note numbers in storage order, so one comparison
// covers both content and order.
std::vector<int> notes(const VoicePool& pool) {
    std::vector<int> out;
    for (const Voice& v : pool.Sounding())
        out.push_back(v.Note());
    return out;
}

TEST(VoicePool, ANoteThatSoundsAgainTakesBackItsVoiceInItsPlace) {
    VoicePool pool;
    bool fresh = false;
    pool.Start(60, 127, 100, fresh);
    EXPECT_TRUE(fresh);
    pool.Start(64, 127, 100, fresh);
    VoicePool::Release(*pool.Held(60), 100);
    EXPECT_EQ(pool.Held(60), nullptr); // releasing: no longer held
    Voice& again = pool.Start(60, 64, 100, fresh);
    EXPECT_FALSE(fresh);
    // The same address shows that the slot was reused, not that an equal voice was appended.
    EXPECT_EQ(&again, &pool.Sounding()[0]);
    EXPECT_FALSE(again.Releasing());
    EXPECT_DOUBLE_EQ(again.Velocity(), 64 / 127.0);
    EXPECT_EQ(notes(pool), (std::vector<int>{60, 64}));
}

TEST(VoicePool, EveryNoteAtOnceFitsAndFinishedVoicesLeaveInOrder) {
    VoicePool pool;
    bool fresh = false;
    for (int note = 0; note < 256; ++note)
        pool.Start(std::uint8_t(note), 100, 50, fresh);
    // Going downwards would reverse the order if a restarted voice moved to the end.
    for (int note = 255; note >= 0; --note) // each again: no voice more
        pool.Start(std::uint8_t(note), 100, 50, fresh);
    ASSERT_EQ(pool.Count(), VoicePool::Capacity);
    // Even notes release over 0 samples and are done at once; odd ones over 50.
    for (Voice& v : pool.Sounding())
        VoicePool::Release(v, v.Note() % 2 == 0 ? 0 : 50);
    // Every releasePos is 0, so 0 >= 0 removes the even notes and 0 >= 50 keeps the odd ones.
    pool.RemoveFinished();
    ASSERT_EQ(pool.Count(), 128u);
    for (std::size_t i = 0; i < pool.Count(); ++i)
        EXPECT_EQ(pool.Sounding()[i].Note(), 2 * i + 1);
    // A copy holds the same voices.
    const VoicePool copy = pool;
    EXPECT_EQ(notes(copy), notes(pool));
    // Clearing the original shows that the copy has its own storage.
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(copy.Count(), 128u);
}

} // namespace
