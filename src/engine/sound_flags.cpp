// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sound_flags.h"

#include "engine/tone_filter.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

using Failure = std::unexpected<std::string>;

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// "ATTACK_MS,RELEASE_MS", both within the followers' range.
std::expected<std::pair<double, double>, std::string> follow(std::string_view text) {
    // One range serves both numbers, so the release is checked against the attack's bounds too.
    const params::Parameter& range = params::FollowAttack;
    const std::size_t comma = text.find(',');
    // Without a comma the position is npos and this takes the whole text, so a lone "5" still
    // parses as the attack; the missing release is what rejects it.
    const auto a = ParseNumber(text.substr(0, comma));
    // The npos test has to come first: npos + 1 wraps to 0, and "5" would then be read a second
    // time as its own release.
    const auto r =
        comma == std::string_view::npos ? std::nullopt : ParseNumber(text.substr(comma + 1));
    // A failed parse is an empty optional, so it is tested before being dereferenced.
    auto ok = [&](std::optional<double> v) { return v && range.Contains(*v); };
    if (!ok(a) || !ok(r))
        return Failure("--follow must be ATTACK_MS,RELEASE_MS, each from " +
                       ShortestText(range.min) + " to " + ShortestText(range.max) + ", not " +
                       quoted(text));
    return std::pair{*a, *r};
}

// A flag with two words: true for `on`, false for `off`.
std::expected<bool, std::string> eitherOf(std::string_view flag, std::string_view text,
                                          std::string_view on, std::string_view off) {
    // The match is exact and case-sensitive: with "auto" and "fixed", "Auto" is an error and not
    // taken as false.
    if (text == on || text == off)
        return text == on;
    return Failure(std::string(flag) + " must be " + std::string(on) + " or " + std::string(off) +
                   ", not " + quoted(text));
}

std::string rangeText(const params::Parameter& p) {
    return ShortestText(p.min) + " to " + ShortestText(p.max);
}

} // namespace

// Parses one number and checks it against the parameter's own limits. Text that is no number and a
// number out of range give the same message, which names the flag, the allowed range and what was
// typed.
std::expected<double, std::string> NumberIn(std::string_view flag, std::string_view text,
                                            const params::Parameter& p) {
    const auto v = ParseNumber(text);
    if (!v || !p.Contains(*v))
        return Failure(std::string(flag) + " must be a number from " + rangeText(p) + ", not " +
                       quoted(text));
    return *v;
}

// Tells whether a name is a flag that ApplySoundFlag takes with a value. The two lists have to
// agree: a name added only here would be accepted and then refused as unknown. ClarityFlag takes
// no value and is handled by SoundBase.
bool IsSoundFlag(std::string_view name) {
    static constexpr std::string_view valued[] = {"--attack",   "--follow",  "--level",
                                                  "--unvoiced", "--formant", "--band-stages",
                                                  "--envelope", "--gate",    "--voice-highpass"};
    return std::find(std::begin(valued), std::end(valued), name) != std::end(valued);
}

// Sets the option that one flag names and leaves the others alone, so a flag given twice keeps its
// last value. When the value is refused, the options stay as they were.
std::expected<void, std::string> ApplySoundFlag(SoundOptions& o, std::string_view name,
                                                std::string_view value) {
    // Shared by the flags that set a single field. The field is written only after a successful
    // parse, and the value converts to the field's type in that assignment; otherwise the parser's
    // message is passed on unchanged.
    auto store = [](auto& field, auto parsed) -> std::expected<void, std::string> {
        if (!parsed)
            return Failure(parsed.error());
        field = *parsed;
        return {};
    };
    if (name == "--attack")
        return store(o.attackMs, NumberIn(name, value, params::Attack));
    if (name == "--level")
        return store(o.levelAuto, eitherOf(name, value, "auto", "fixed"));
    if (name == "--envelope")
        return store(o.smoothEnvelope, eitherOf(name, value, "smooth", "rectified"));
    if (name == "--voice-highpass")
        return store(o.voiceHighpass, eitherOf(name, value, "on", "off"));
    if (name == "--gate")
        return store(o.gateDb, NumberIn(name, value, params::Gate));
    if (name == "--unvoiced")
        return store(o.unvoiced, NumberIn(name, value, params::Unvoiced));
    if (name == "--formant")
        return store(o.formantSemitones, NumberIn(name, value, params::Formant));
    if (name == "--band-stages") {
        const auto stages = NumberIn(name, value, params::BandStages);
        // Whole numbers are checked here because NumberIn accepts fractions: 2.5 has floor 2 and
        // is refused instead of being cut to 2. A value that already failed skips this test, and
        // store reports NumberIn's message.
        if (stages && *stages != std::floor(*stages))
            return Failure(std::string(name) + " must be a whole number from " +
                           rangeText(params::BandStages) + ", not " + quoted(value));
        return store(o.bandStages, stages);
    }
    if (name == "--follow") {
        // Both numbers are checked before either field is written, so a bad release cannot leave a
        // new attack behind.
        const auto f = follow(value);
        if (!f)
            return Failure(f.error());
        o.followAttackMs = f->first;
        o.followReleaseMs = f->second;
        return {};
    }
    return Failure("unknown sound option " + quoted(name));
}

// Gives the options to start from, before single flags are applied. The entire argument list is
// searched, so the place of ClarityFlag does not matter: flags applied on top of this result
// override the set even when they stand before it on the command line.
SoundOptions SoundBase(std::span<const std::string> args) {
    return std::find(args.begin(), args.end(), ClarityFlag) != args.end() ? SoundOptions::Clarity()
                                                                          : SoundOptions{};
}

// Builds the help text. Ranges and numeric defaults come from the parameter table, so they follow
// a change there. The defaults of the two-word flags ("fixed", "rectified", "off") and the 5 kHz
// figure are plain text, to be edited by hand along with the code. The line breaks and indents are
// literal too, so a longer number widens its line.
std::string SoundFlagsUsage() {
    // The recommended set is printed from the same values that SoundBase returns. Only the options
    // named in the last paragraph are shown, so if the set comes to change another one, such as
    // the gate, that has to be added to the text.
    const SoundOptions c = SoundOptions::Clarity();
    return "  --attack MS      notes rise over MS ms (" + rangeText(params::Attack) +
           "), and the voices' shared scale\n"
           "                   glides over it when a chord gains or loses a note (default " +
           ShortestText(params::Attack.def) +
           ")\n"
           "  --follow A,R     the envelope followers' attack and release in ms, each " +
           rangeText(params::FollowAttack) + "\n                   (default " +
           ShortestText(params::FollowAttack.def) + "," + ShortestText(params::FollowRelease.def) +
           ")\n"
           "  --level MODE     auto: the vocoded part's gain made up for the band count and the\n"
           "                   bands' response; fixed (the default): none\n"
           "  --unvoiced X     passes the voice above 5 kHz (sibilants, breath) by X, " +
           rangeText(params::Unvoiced) + "\n                   (default " +
           ShortestText(params::Unvoiced.def) +
           ")\n"
           "  --formant ST     synthesis bands shifted by ST semitones, " +
           rangeText(params::Formant) + " (default " + ShortestText(params::Formant.def) +
           ")\n"
           "  --band-stages N  each band's filters run N times in series, " +
           rangeText(params::BandStages) +
           ": steeper\n"
           "                   bands that hear less of their neighbours (default " +
           ShortestText(params::BandStages.def) +
           ")\n"
           "  --envelope MODE  smooth: each band's level read from its filter's quadrature\n"
           "                   states, without ripple; rectified (the default): from its output\n"
           "  --gate DB        the voice's noise gate opens above DB dBFS, " +
           rangeText(params::Gate) + "\n                   (default " +
           ShortestText(params::Gate.def) +
           ": off)\n"
           "  --voice-highpass on|off\n"
           "                   the voice's rumble and plosives cut below " +
           ShortestText(VoiceHighPassHz) +
           " Hz (default off)\n"
           "  --clarity        the recommended set for intelligible speech: --attack " +
           ShortestText(c.attackMs) + "\n                   --follow " +
           ShortestText(c.followAttackMs) + "," + ShortestText(c.followReleaseMs) + " --level " +
           (c.levelAuto ? "auto" : "fixed") + " --unvoiced " + ShortestText(c.unvoiced) +
           "\n                   --band-stages " + std::to_string(c.bandStages) + " --envelope " +
           (c.smoothEnvelope ? "smooth" : "rectified") +
           "; the flags above change any part of\n                   it\n";
}

} // namespace engine
