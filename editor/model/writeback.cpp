#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/savegame.hpp"

namespace tessaly {

bool kept_record(const UnitRecord& rec) {
    for (std::size_t i = 0; i < rec.size(); ++i) {
        if (i != kUnitTypeByte && rec[i] != 0) return true;
    }
    return false;
}

namespace {

// Civ c's block as 128 records: the kept records of its first 127 slots in slot order,
// numbered from 0 in byte 10, then empty-slot records, then the last slot's record as it is
// in memory. Every block comes out exactly 128 records long, whatever its last slot holds.
void compose_block(Tables& t, int c, std::uint8_t* out) {
    const int first = first_slot(c);
    int position = 0;
    auto put = [&](const UnitRecord& rec) {
        std::memcpy(out, rec.data(), rec.size());
        out += rec.size();
    };
    for (int s = first; s < first + kSlotsPerCiv - 1; ++s) {
        auto& tab = t.units[s].tab;
        if (!kept_record(tab)) continue;
        tab[kUnitPositionByte] = static_cast<std::uint8_t>(position++);
        put(tab);
    }
    for (; position < kSlotsPerCiv - 1; ++position) put(t.blktab);
    put(t.units[first + kSlotsPerCiv - 1].tab);
}

}  // namespace

void putciv_image(Tables& t, std::span<std::uint8_t> image) {
    t.blktab = kEmptySlotRecord;
    std::uint8_t* counters = image.data() + kCountersOffset;
    for (int c = 1; c <= kCivCount; ++c) {
        std::memcpy(counters + (c - 1) * kCounterRecordSize, t.grids[c].grid.data(),
                    kCounterRecordSize);
    }
    for (int c = 1; c <= kCivCount; ++c) {
        compose_block(t, c, image.data() + kUnitsOffset + (c - 1) * kCivBlockSize);
    }
}

namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::size_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

WriteResult failure(const char* what) {
    return {false, std::string(what) + ": " + std::strerror(errno)};
}

}  // namespace

WriteResult putciv(Tables& t, const std::string& file) {
    std::vector<std::uint8_t> image(kMinFileSize);
    putciv_image(t, image);

    // For update: read and write, never created, never truncated.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure("cannot open it for writing");

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        WriteResult r = failure("cannot examine it");
        ::close(fd);
        return r;
    }
    // Writing into anything but the saved game as it was loaded would extend or damage it.
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) < kMinFileSize) {
        ::close(fd);
        return {false, "it is no longer a saved game of at least " + std::to_string(kMinFileSize) +
                           " bytes"};
    }

    const bool written =
        write_all(fd, image.data() + kCountersOffset, kCountersSize, kCountersOffset) &&
        write_all(fd, image.data() + kUnitsOffset, kUnitsSize, kUnitsOffset);
    if (!written) {
        WriteResult r = failure("writing failed");
        ::close(fd);
        return r;
    }
    if (::fsync(fd) != 0) {
        WriteResult r = failure("flushing to disk failed");
        ::close(fd);
        return r;
    }
    if (::close(fd) != 0) return failure("closing failed");
    return {};
}

}  // namespace tessaly
