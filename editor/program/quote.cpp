#include "program/quote.hpp"

#include <cstdint>

#include "console/utf8.hpp"

namespace tessaly {
namespace {

// One character of the name: its bytes, and whether it is shown as it is; a format character
// is written as its code point.
struct NameChar {
    std::size_t length = 1;
    bool printable = false;
    std::uint32_t format = 0;  // the code point of a format character, else 0
};

// Unicode's format characters (general category Cf): invisible, and some turn the text
// around them (U+202E makes "gnp.exe" of "exe.png"), so a message shows each as $'\u202e'.
struct Range {
    std::uint32_t first, last;
};
constexpr Range kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_character(std::uint32_t cp) {
    for (const Range& r : kFormatCharacters) {
        if (cp >= r.first && cp <= r.last) return true;
    }
    return false;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
NameChar next_piece(std::string_view s, std::size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return {1, b >= 0x20 && b < 0x7F};
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (at + length > s.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(s[at + i]);
        if (!is_utf8_continuation(c)) return {};
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    // C1 controls, the line and paragraph separators and the noncharacters are not shown.
    const bool noncharacter = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
    if (is_format_character(cp)) return {length, false, cp};
    const bool printable = cp >= 0xA0 && cp != 0x2028 && cp != 0x2029 && !noncharacter;
    return {length, printable};
}

// Characters the shell treats specially anywhere in a word.
bool is_shell_special(char c) {
    switch (c) {
        case ' ':
        case '!':
        case '"':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case '\\':
        case '^':
        case '`':
        case '|':
            return true;
        default:
            return false;
    }
}

// The name's characters as the shell sees them: whether any needs quoting, and whether
// double quotes would do (a single quote in an otherwise plain name).
struct Survey {
    bool needs_quotes = false;
    bool single_quote = false;
    bool double_quotes_do = true;
};

Survey survey(std::string_view name) {
    Survey s;
    s.needs_quotes = name.empty();
    for (std::size_t i = 0; i < name.size();) {
        const NameChar p = next_piece(name, i);
        const char c = name[i];
        if (!p.printable) {
            s.needs_quotes = true;
            s.double_quotes_do = false;
        } else if (p.length == 1) {
            // '#' and '~' start a comment or a home folder only at the start of a word; a
            // lone brace is a group. Elsewhere they are plain, but not inside double quotes.
            const bool positional =
                (std::string_view("#~").find(c) != std::string_view::npos && i == 0) ||
                ((c == '{' || c == '}') && name.size() == 1);
            const bool braces_or_marks = std::string_view("#~{}").find(c) != std::string_view::npos;
            s.needs_quotes = s.needs_quotes || is_shell_special(c) || positional;
            s.single_quote = s.single_quote || c == '\'';
            const bool plain_in_double_quotes =
                c == '\'' || c == ' ' || positional || (!is_shell_special(c) && !braces_or_marks);
            s.double_quotes_do = s.double_quotes_do && plain_in_double_quotes;
        }
        i += p.length;
    }
    return s;
}

// \uXXXX, or \UXXXXXXXX past the first plane, as bash's $'...' takes them.
void append_code_point(std::string& out, std::uint32_t cp) {
    constexpr std::string_view kHex = "0123456789abcdef";
    const int digits = cp > 0xFFFF ? 8 : 4;
    out += digits == 8 ? "\\U" : "\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

void append_escape(std::string& out, unsigned char b) {
    constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
    out += '\\';
    if (b >= 7 && b <= 13) {
        out += kLetters[b - 7];
        return;
    }
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
}

}  // namespace

std::string quote(std::string_view name) {
    const Survey s = survey(name);
    if (!s.needs_quotes) return std::string(name);
    if (s.single_quote && s.double_quotes_do) return '"' + std::string(name) + '"';

    // Plain runs in '...', unprintable bytes in $'...' segments joined to them.
    std::string out = "'";
    bool escaping = false;
    for (std::size_t i = 0; i < name.size();) {
        const NameChar p = next_piece(name, i);
        if (!p.printable) {
            if (!escaping) out += "'$'";
            escaping = true;
            if (p.format != 0) {
                append_code_point(out, p.format);
                i += p.length;
                continue;
            }
            append_escape(out, static_cast<unsigned char>(name[i]));
            ++i;  // an invalid sequence is escaped byte by byte
            continue;
        }
        if (name[i] == '\'') {
            // Closes the current quotes, whichever kind, and opens plain ones.
            out += "'\\''";
            escaping = false;
        } else {
            if (escaping) out += "''";
            escaping = false;
            out.append(name.substr(i, p.length));
        }
        i += p.length;
    }
    out += '\'';
    return out;
}

}  // namespace tessaly
