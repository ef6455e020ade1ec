// SPDX-License-Identifier: GPL-3.0-or-later
// Coverage-guided fuzzing of the PO catalogue reader. Besides crashes, hangs and sanitizer
// reports, any input breaks the run when the catalogue it reads is not what the reader promises:
// no empty msgid, the same result with CRLF line ends, and a catalogue written back as PO text
// reads back unchanged.
#include "tollwick/i18n/po.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using tollwick::i18n::Catalogue;
using tollwick::i18n::ParsePO;

// Quotes bytes as a PO string; control bytes as three-digit octal escapes, so that a digit that
// follows is never read into the escape.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7f) {
            const char digits[] = {'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)),
                                   char('0' + (b & 7))};
            out.append(digits, sizeof digits);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string written(const Catalogue& catalogue) {
    std::string text;
    for (const auto& [id, str] : catalogue)
        text += "msgid " + quoted(id) + "\nmsgstr " + quoted(str) + "\n\n";
    return text;
}

std::string withCrlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void fail(const char* what) {
    std::fprintf(stderr, "po_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Catalogue catalogue = ParsePO(text);
    if (catalogue.contains(""))
        fail("an empty msgid was read as an entry");
    if (ParsePO(withCrlf(text)) != catalogue)
        fail("CRLF line ends read differently");
    if (ParsePO(written(catalogue)) != catalogue)
        fail("the catalogue written back as PO reads differently");
    return 0;
}
