// SPDX-License-Identifier: GPL-3.0-or-later
// Coverage-guided fuzzing of the patch reader. Besides crashes, hangs and sanitizer reports, any
// input breaks the run when the patch it reads is not what the reader promises: every value one
// a patch may hold, every problem line naming the file, a name of one line, and the patch
// written back reading back whole and without problems.
#include "patch/patch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void fail(const char* why) {
    std::fprintf(stderr, "patch_fuzz: %s\n", why);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const patch::Reading r = patch::Read(text, "f", "fallback");
    const auto rows = patch::SoundRows();
    if (r.patch.values.size() != rows.size())
        fail("the patch lost a row");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!patch::Allowed(*rows[i], r.patch.values[i]))
            fail("a value outside what the row allows");
    for (const std::string& line : r.problems)
        if (!line.starts_with("f:") || line.find('\n') != std::string::npos)
            fail("a problem line that does not name the file, or is not one line");
    if (r.patch.name.empty() || r.patch.name.find('\n') != std::string::npos)
        fail("an empty name, or one of many lines");
    const patch::Reading back = patch::Read(patch::Write(r.patch), "g", "other");
    if (!back.problems.empty())
        fail("the written patch reads back with problems");
    if (!back.patch.SameSound(r.patch) || back.patch.name != r.patch.name ||
        back.patch.author != r.patch.author || back.patch.description != r.patch.description)
        fail("the written patch reads back different");
    return 0;
}
