#pragma once

// The PC's characters and colours as a terminal shows them: the CP437 glyph of every
// character byte in UTF-8, the VGA palette as 24-bit colour and the ANSI numbers of its
// colours. Pure tables, read by the renderer and by the reports that print the map.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly {

// A glyph's UTF-8 bytes and their number, four bytes in all so that a glyph is copied with
// one store.
struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
};
static_assert(sizeof(Utf8Glyph) == 4);

// The glyph of every character byte. No byte's glyph is a control character: a byte from the
// saved game can neither move the cursor nor start a sequence.
extern const std::array<Utf8Glyph, 256> kCp437Glyphs;

// The UTF-8 form of a character byte's CP437 glyph (0x00 is a blank, 0xFF a no-break space).
inline std::string_view cp437_glyph(std::uint8_t ch) {
    const Utf8Glyph& u = kCp437Glyphs[ch];
    return {u.bytes.data(), u.size};
}

// The colour of each of the 16 palette entries as 0xRRGGBB.
std::uint32_t vga_rgb(int colour);

// The ANSI colour number of each of the PC's first eight colours: the PC counts blue, green,
// red from bit 0, ANSI counts red, green, blue.
inline constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI number (0..7) of a palette entry, or of its dark half for the bright ones.
inline constexpr int ansi_colour(int colour) {
    return kAnsiOfPc[static_cast<std::size_t>(colour & 7)];
}

// The SGR text colour of a palette entry among the terminal's sixteen: 30..37, or 90..97 for
// the bright ones.
inline constexpr int sgr_text_colour(int colour) {
    return (colour >= 8 ? 90 : 30) + ansi_colour(colour);
}

}  // namespace tessaly
