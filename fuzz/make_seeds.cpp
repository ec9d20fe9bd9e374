// make_seeds DIR: writes the seed corpora of the fuzz targets, DIR/savegame and DIR/editor,
// from the sample saved game, so that the fuzzers start from inputs that reach every region
// and every screen rather than from a single byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor_input.hpp"
#include "regions.hpp"
#include "samplegame.hpp"

namespace {

using namespace tessaly;
using namespace tessaly::fuzzing;

bool write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::perror(file.c_str());
    return static_cast<bool>(out);
}

// A fuzz_editor input: the shape byte, no patch, then the keys.
std::vector<std::uint8_t> editor_input(std::uint8_t shape, std::initializer_list<int> keys) {
    std::vector<std::uint8_t> bytes = {shape, 0};
    for (int key : keys) {
        const std::uint8_t b = editor_key_byte(key);
        if (b >= kEditorKeys.size()) {
            std::fprintf(stderr, "make_seeds: key %#x is not among fuzz_editor's keys\n", key);
            std::exit(1);
        }
        bytes.push_back(b);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir / "savegame", error);
    std::filesystem::create_directories(dir / "editor", error);
    if (error) {
        std::fprintf(stderr, "make_seeds: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }

    const std::uint8_t crowded = kSampleBase | kFullBlock | kEveryCity;
    bool ok = write(dir / "savegame" / "sample", regions_of(sample_save().bytes()));
    ok = write(dir / "savegame" / "empty", regions_of(SaveImage().bytes())) && ok;
    ok = write(dir / "savegame" / "crowded", regions_of(base_game(crowded).bytes())) && ok;

    // Civ 2's first unit through every field of the form and both city choosers.
    const std::vector<std::uint8_t> form = editor_input(
        kSampleBase, {kDown,  kEnter, kEnter, kEnter, kDown,  kEnter, kTab, kEnter, kDown,
                      kEnter, kAltA,  kDown,  kDown,  kEnter, kTab,   '4',  '2',    kEnter,
                      kTab,   '7',    kEnter, kTab,   kEnter, kF4,    kF10});
    // Duplicate, delete, delete by type, and a unit added.
    const std::vector<std::uint8_t> deletes =
        editor_input(kSampleBase, {kEnter, kEnter, kF5, kF1, kEnter, kF3, kF4, kF2, kTab, kTab, '9',
                                   kEnter, kTab, kTab, kEnter, kF10});
    // The map, with digits, and scrolled.
    const std::vector<std::uint8_t> map =
        editor_input(kSampleBase | kRedirectedOutput, {kF6, 'G', kPageDown, kDown, kF6, kF10});
    // A full block and every city: the long lists, and no free slot for F2.
    const std::vector<std::uint8_t> full = editor_input(
        crowded,
        {kF2, kEnter, kPageDown, kDown, kEnter, kTab, kAltA, kPageDown, kEnter, kF4, kF10});
    ok = write(dir / "editor" / "form", form) && ok;
    ok = write(dir / "editor" / "deletes", deletes) && ok;
    ok = write(dir / "editor" / "map", map) && ok;
    ok = write(dir / "editor" / "crowded", full) && ok;
    return ok ? 0 : 1;
}
