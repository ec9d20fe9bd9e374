#pragma once

// The PC's characters and colours as a terminal shows them: the CP437 glyph of every
// character byte in UTF-8, the VGA palette as 24-bit colour, its nearest entries in the
// 256-colour palette and the ANSI numbers of its colours. Pure tables, read by the renderer and
// by the reports that print the map.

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

// The colour of an entry of the 256-colour palette from 16 on, as 0xRRGGBB: a cube of 6 x 6 x
// 6 (levels 0, 95, 135, 175, 215, 255; red counts 36, green 6, blue 1) from 16, then 24 greys
// from 8 to 238 in steps of 10 from 232. The first sixteen are the terminal's own sixteen
// colours, which it may show as anything: 0 for them.
std::uint32_t palette256_rgb(int entry);

// The entry of the 256-colour palette nearest each of the 16 palette entries, from 16 on:
// within 10 of the VGA colour in each channel (light grey #AAAAAA is 248, #A8A8A8).
extern const std::array<std::uint8_t, 16> kPalette256OfPc;

// The ANSI colour number of each of the PC's first eight colours: the PC counts blue, green,
// red from bit 0, ANSI counts red, green, blue.
inline constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI number (0..7) of a palette entry, or of its dark half for the bright ones.
inline constexpr int ansi_colour(int colour) {
    return kAnsiOfPc[static_cast<std::size_t>(colour & 7)];
}

}  // namespace tessaly
