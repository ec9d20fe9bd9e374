#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/savegame.hpp"

namespace tessaly {

namespace {

// The bytes of `image` from `offset` on: each loader reads its records from there in turn.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> image, std::size_t offset) : image_(image), at_(offset) {}

    template <std::size_t N, typename T>
    void read(std::array<T, N>& into) {
        for (auto& b : into) b = static_cast<T>(image_[at_++]);
    }
    void skip(std::size_t n) { at_ += n; }

  private:
    std::span<const std::uint8_t> image_;
    std::size_t at_;
};

}  // namespace

void civsin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kCivNamesOffset);
    for (int c = 1; c <= kCivCount; ++c) r.read(t.civil[c].civ);
}

void gridsin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kCountersOffset);
    for (int c = 1; c <= kCivCount; ++c) r.read(t.grids[c].grid);
}

void citsin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kCitiesOffset);
    std::array<std::uint8_t, kCityRecordSize> inarrc{};
    for (int k = 1; k <= kCityRecords; ++k) {
        r.read(inarrc);
        Citdat& city = t.cits[k];
        city.citx = inarrc[kCityXByte];
        city.city = inarrc[kCityYByte];
        city.val = inarrc[kCityMarkByte];
        city.owner = inarrc[kCityOwnerByte];
        city.namarr = inarrc[kCityNameByte];
        if (city.val != kNoCity) t.world.mark_city(city.citx, city.city, city.owner);
    }
}

void weopsin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kTypesOffset);
    for (int e = 1; e <= kUnitTypes; ++e) {
        r.read(t.weops[e].name);
        r.skip(kTypeRecordSize - kTypeNameSize);
    }
}

void unitsin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kUnitsOffset);
    for (int s = 1; s <= kUnitSlots; ++s) {
        auto& tab = t.units[s].tab;
        r.read(tab);
        if (tab[kUnitTypeByte] != kEmptyType)
            t.world.mark_unit(tab[kUnitXByte], tab[kUnitYByte], civ_of_slot(s));
    }
}

void citnin(Tables& t, std::span<const std::uint8_t> image) {
    Reader r(image, kCityNamesOffset);
    for (int n = 1; n <= kCityNames; ++n) r.read(t.citn[n].names);
    // Entry 0 is no name of the file: what a unit without a home city shows, set once here.
    t.citn[0].names = {};
    std::copy(kNoneCityName.begin(), kNoneCityName.end(), t.citn[0].names.begin());
}

void load_image(Tables& t, std::span<const std::uint8_t> image) {
    // Cities are marked before units, so a unit on a city's square wins.
    civsin(t, image);
    gridsin(t, image);
    citsin(t, image);
    weopsin(t, image);
    unitsin(t, image);
    citnin(t, image);
}

namespace {

LoadResult cannot_open(std::string reason) {
    LoadResult r;
    r.status = LoadStatus::cannot_open;
    r.reason = std::move(reason);
    return r;
}

// Why `file` cannot be opened for writing, 0 when it can. Opening it changes nothing.
int write_refusal(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

LoadResult civin(Tables& t, const std::string& file) {
    LoadResult result;
    if (file.empty()) return cannot_open("no file named");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannot_open(std::strerror(errno));

    struct stat st {};
    std::string refused;
    if (::fstat(fd, &st) != 0) refused = std::strerror(errno);
    // Only a regular file is a saved game: a directory, a device or a pipe is refused.
    else if (S_ISDIR(st.st_mode))
        refused = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    if (!refused.empty()) {
        ::close(fd);
        return cannot_open(refused);
    }

    // Only the first kMinFileSize bytes hold regions; the rest is never read.
    std::vector<std::uint8_t> image(kMinFileSize);
    std::size_t got = 0;
    while (got < image.size()) {
        const ssize_t n =
            ::pread(fd, image.data() + got, image.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return cannot_open(reason);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < kMinFileSize) {
        result.status = LoadStatus::too_short;
        result.size = got;
        return result;
    }
    load_image(t, image);
    FileStat seen;
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    seen.size = st.st_size;
    seen.mtime_sec = st.st_mtim.tv_sec;
    seen.mtime_nsec = st.st_mtim.tv_nsec;
    result.identity = identity_of(seen, image);
    result.write_error = write_refusal(file);
    return result;
}

}  // namespace tessaly
