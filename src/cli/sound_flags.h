// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound options' command-line spelling, one for brimvale-render and brimvale: a flag for each
// sound row of the parameter table ("--" and its identifier, '-' for '_'), read against its row,
// --follow A,R for both followers' times, and --clarity.

#include "engine/sound_options.h"
#include "params/number_text.h"
#include "params/parameters.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// The flag that picks SoundOptions::Clarity() as the base the other sound flags change.
inline constexpr std::string_view ClarityFlag = "--clarity";

// "--" and p's identifier with '-' for '_': "--band-stages".
std::string FlagName(const params::Parameter& p);
// `text` as a number within p's range, or the line that says flag `flag` wants one.
std::expected<double, std::string> NumberIn(std::string_view flag, std::string_view text,
                                            const params::Parameter& p);

// Whether `name` (such as "--attack") is a sound flag that takes a value.
bool IsSoundFlag(std::string_view name);
// Stores `value` of sound flag `name` into `o`; otherwise the one line that says what is wrong.
std::expected<void, std::string> ApplySoundFlag(engine::SoundOptions& o, std::string_view name,
                                                std::string_view value);
// The base the valued flags change: SoundOptions::Clarity() when --clarity stands anywhere in
// `args`, else the neutral options.
engine::SoundOptions SoundBase(std::span<const std::string> args);
// The sound flags' lines for a --help text, each ending in '\n'.
std::string SoundFlagsUsage();

} // namespace cli
