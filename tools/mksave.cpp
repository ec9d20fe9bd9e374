// mksave: writes the sample saved game to the file it is given.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "samplegame.hpp"

int main(int argc, char** argv) {
    // A lone -h or --help prints the same usage but exits with 0; a wrong number of arguments
    // gives 2.
    if (argc != 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::cerr << "usage: mksave FILE\nWrites a sample saved game to FILE.\n";
        return argc == 2 ? 0 : 2;
    }
    const auto image = tessaly::sample_save();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes().data()),
              static_cast<std::streamsize>(image.bytes().size()));
    // Closing flushes the buffer, so a late write error, such as a full disk, still shows in the
    // test below.
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
