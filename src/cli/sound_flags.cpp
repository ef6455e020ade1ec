// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sound_flags.h"

#include <algorithm>
#include <cmath>

namespace cli {

using engine::SoundField;
using engine::SoundFields;
using engine::SoundOptions;
using params::ParseNumber;
using params::ShortestText;

namespace {

using Failure = std::unexpected<std::string>;

// Two followers' times in one value, as the instrument has always taken them.
constexpr std::string_view FollowFlag = "--follow";

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// "ATTACK_MS,RELEASE_MS", both within the followers' range.
std::expected<std::pair<double, double>, std::string> follow(std::string_view text) {
    // One row's range serves both times, in the check and in the error message.
    const params::Parameter& range = params::FollowAttack;
    // Only the first comma splits the text, so anything after a second one reaches ParseNumber as
    // part of the release. Without a comma, substr(0, npos) takes the whole text as the attack and
    // the release stays empty, which the check below refuses.
    const std::size_t comma = text.find(',');
    const auto a = ParseNumber(text.substr(0, comma));
    const auto r =
        comma == std::string_view::npos ? std::nullopt : ParseNumber(text.substr(comma + 1));
    // An empty optional, meaning unreadable text, fails here before it could be dereferenced.
    auto ok = [&](std::optional<double> v) { return v && range.Contains(*v); };
    if (!ok(a) || !ok(r))
        return Failure(std::string(FollowFlag) + " must be ATTACK_MS,RELEASE_MS, each from " +
                       ShortestText(range.min) + " to " + ShortestText(range.max) + ", not " +
                       quoted(text));
    return std::pair{*a, *r};
}

std::string rangeText(const params::Parameter& p) {
    return ShortestText(p.min) + " to " + ShortestText(p.max);
}

// "auto or fixed" for an enumeration's labels, the last one first as a player reads a switch.
std::string labelList(const params::Parameter& p, std::string_view joint) {
    std::string text;
    // Counts down, and i is already decremented in the body. Labels {"fixed", "auto"} with joint "
    // or " give "auto" and the joint at i = 1, then "fixed" with nothing after it at i = 0. Three
    // labels a, b, c give "c, b or a".
    for (std::size_t i = p.labels.size(); i-- > 0;)
        text += std::string(p.labels[i]) + std::string(i == 0 ? "" : i == 1 ? joint : ", ");
    return text;
}

// The row whose flag is `name`, or null.
const SoundField* fieldFlagged(std::string_view name) {
    // Compares against each row's spelled flag, so a new row in SoundFields is recognised without
    // a change here. The pointer refers into that table and is not owned by the caller.
    for (const SoundField& f : SoundFields)
        if (FlagName(*f.param) == name)
            return &f;
    return nullptr;
}

// `text` as the value of p's flag: a label of an enumeration, a whole number of an integer or a
// toggle, any number of a continuous one, always within p's range.
std::expected<double, std::string> valueOf(std::string_view flag, std::string_view text,
                                           const params::Parameter& p) {
    // An enumeration's value is the position of its label, matched exactly: "auto" in {"fixed",
    // "auto"} becomes 1. spelled() is the inverse.
    if (p.kind == params::Kind::Enumeration) {
        const auto at = std::find(p.labels.begin(), p.labels.end(), text);
        if (at == p.labels.end())
            return Failure(std::string(flag) + " must be " + labelList(p, " or ") + ", not " +
                           quoted(text));
        return double(at - p.labels.begin());
    }
    const auto v = NumberIn(flag, text, p);
    // NumberIn has already checked the range, so only a fraction is left to refuse here: 2.5
    // fails, 2 passes. An error from NumberIn falls through and is returned unchanged.
    if (v && p.Discrete() && *v != std::floor(*v))
        return Failure(std::string(flag) + " must be a whole number from " + rangeText(p) +
                       ", not " + quoted(text));
    return v;
}

// What a flag's value stands for in the usage text.
std::string metavar(const params::Parameter& p) {
    if (p.kind == params::Kind::Enumeration)
        return "MODE";
    // Comes before the units, so a whole-number parameter shows N even if it has a unit.
    if (p.Discrete())
        return "N";
    if (p.unit == "ms")
        return "MS";
    if (p.unit == "semitones")
        return "ST";
    if (p.unit == "dBFS")
        return "DB";
    return "X";
}

// `v` as p's flag spells it.
std::string spelled(const params::Parameter& p, double v) {
    // For an enumeration v must round to a valid label index; nothing here checks it.
    if (p.kind == params::Kind::Enumeration)
        return std::string(p.labels[std::size_t(std::lround(v))]);
    return ShortestText(v);
}

// The help's lines for one flag: the flag and its value in a column, then the text wrapped.
std::string usageLines(std::string flag, std::string_view text) {
    constexpr std::size_t Column = 19, Width = 96;
    std::string out = "  " + flag;
    // Keeps at least two spaces between flag and text. "  --attack MS" is 13 characters and gets 6
    // spaces; from 18 characters on, the text starts on a line of its own, indented to the same
    // column.
    out += out.size() + 1 < Column ? std::string(Column - out.size(), ' ')
                                   : "\n" + std::string(Column, ' ');
    std::size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        // The 1 is the joining space. A line's first word is never tested, so a word too long for
        // the width still gets printed, without an empty line ahead of it.
        if (!first && out.size() - lineStart + 1 + word.size() > Width) {
            out += "\n" + std::string(Column, ' ');
            // Points just after the newline, so the indent counts towards Width.
            lineStart = out.size() - Column;
            first = true;
        }
        out += (first ? "" : " ") + std::string(word);
        first = false;
        // After the last word this passes text.size(), which ends the loop.
        pos = end + 1;
    }
    return out + "\n";
}

} // namespace

std::string FlagName(const params::Parameter& p) {
    std::string name = "--" + std::string(p.id);
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::expected<double, std::string> NumberIn(std::string_view flag, std::string_view text,
                                            const params::Parameter& p) {
    const auto v = ParseNumber(text);
    if (!v || !p.Contains(*v))
        return Failure(std::string(flag) + " must be a number from " + rangeText(p) + ", not " +
                       quoted(text));
    return *v;
}

// --clarity is not matched here because it takes no value; SoundBase looks for it instead.
bool IsSoundFlag(std::string_view name) {
    return name == FollowFlag || fieldFlagged(name) != nullptr;
}

// `o` is written only once the value has been accepted, so a refused flag leaves it unchanged.
// Flags applied later override earlier ones, including --follow against the two single follower
// flags.
std::expected<void, std::string> ApplySoundFlag(SoundOptions& o, std::string_view name,
                                                std::string_view value) {
    if (name == FollowFlag) {
        const auto f = follow(value);
        if (!f)
            return Failure(f.error());
        o.followAttackMs = f->first;
        o.followReleaseMs = f->second;
        return {};
    }
    const SoundField* field = fieldFlagged(name);
    if (field == nullptr)
        return Failure("unknown sound option " + quoted(name));
    const auto v = valueOf(name, value, *field->param);
    if (!v)
        return Failure(v.error());
    field->set(o, *v);
    return {};
}

// Returns a complete set of options, so it has to come before any ApplySoundFlag call, whose
// changes it would otherwise replace.
SoundOptions SoundBase(std::span<const std::string> args) {
    return std::find(args.begin(), args.end(), ClarityFlag) != args.end() ? SoundOptions::Clarity()
                                                                          : SoundOptions{};
}

std::string SoundFlagsUsage() {
    std::string out;
    for (const SoundField& f : SoundFields) {
        const params::Parameter& p = *f.param;
        std::string text(p.help);
        // An enumeration shows only its default, as a label; the other kinds also show their
        // range, with the unit if there is one.
        text += p.kind == params::Kind::Enumeration
                    ? " (default " + spelled(p, p.def) + ")"
                    : ", " + rangeText(p) + (p.unit.empty() ? "" : " " + std::string(p.unit)) +
                          " (default " + spelled(p, p.def) + ")";
        out += usageLines(FlagName(p) + " " + metavar(p), text);
    }
    out += usageLines(std::string(FollowFlag) + " A,R",
                      "both of the followers' times at once, as " + FlagName(params::FollowAttack) +
                          " A " + FlagName(params::FollowRelease) + " R");
    // The list is worked out from Clarity() itself, so the help follows any change to that set.
    // Only values that differ from their row's default are listed, spelled as the user would type
    // them.
    const SoundOptions c = SoundOptions::Clarity();
    std::string set;
    for (const SoundField& f : SoundFields)
        if (f.get(c) != f.param->def)
            set += " " + FlagName(*f.param) + " " + spelled(*f.param, f.get(c));
    out +=
        usageLines(std::string(ClarityFlag), "the recommended set for intelligible speech:" + set +
                                                 "; the flags above change any part of it");
    return out;
}

} // namespace cli
