#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "model/file_calls.hpp"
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

LoadResult cannot_open(int error) {
    LoadResult r;
    r.status = LoadStatus::cannot_open;
    r.error = error;
    return r;
}

// Why `file` cannot be saved, 0 when it may be: it cannot be opened for writing, or its name
// cannot be resolved, as every save first does (a path longer than PATH_MAX, reached from a
// deep working folder). Neither changes anything.
int write_refusal(FileOps& ops, const std::string& file) {
    SysResult r = ops.open_write(file);
    if (!r.ok()) return r.error;
    ops.close(static_cast<int>(r.value));
    std::string target;
    r = ops.resolve(file, target);
    return r.ok() ? 0 : r.error;
}

// The file's first kMinFileSize bytes into `image` (fewer for a shorter file) and its state
// into `st`; the errno of the call that failed, 0 for a file that is neither regular nor a
// folder, or nothing when all went well. Only the reads are made again when interrupted: an
// open or a stat that is interrupted fails the load.
std::optional<int> read_head(FileOps& ops, const std::string& file, FileStat& st,
                             std::vector<std::uint8_t>& image) {
    SysResult r = ops.open_read(file);
    if (!r.ok()) return r.error;
    const int fd = static_cast<int>(r.value);
    struct Closer {
        FileOps& ops;
        int fd;
        ~Closer() { ops.close(fd); }
    } closer{ops, fd};

    r = ops.fstat(fd, st);
    if (!r.ok()) return r.error;
    // Only a regular file is a saved game: a folder, a device or a pipe is refused.
    if (st.directory()) return EISDIR;
    if (!st.regular()) return 0;
    // Only the first kMinFileSize bytes hold regions; the rest is never read.
    image.resize(kMinFileSize);
    r = read_at(ops, fd, image.data(), image.size(), 0);
    if (!r.ok()) return r.error;
    image.resize(static_cast<std::size_t>(r.value));
    return std::nullopt;
}

}  // namespace

LoadResult civin(FileOps& ops, Tables& t, const std::string& file) {
    if (file.empty()) return cannot_open(ENOENT);
    FileStat st;
    std::vector<std::uint8_t> image;
    if (const auto error = read_head(ops, file, st, image)) return cannot_open(*error);
    LoadResult result;
    if (image.size() < kMinFileSize) {
        result.status = LoadStatus::too_short;
        result.size = image.size();
        return result;
    }
    load_image(t, image);
    result.identity = identity_of(st, image);
    result.write_error = write_refusal(ops, file);
    return result;
}

LoadResult civin(Tables& t, const std::string& file) {
    PosixFileOps ops;
    return civin(ops, t, file);
}

}  // namespace tessaly
