#pragma once

// UTF-8 as the key decoder, the quoting of names and the reports read it.

namespace tessaly {

// A continuation byte (10xxxxxx): part of a character that a lead byte before it began.
constexpr bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace tessaly
