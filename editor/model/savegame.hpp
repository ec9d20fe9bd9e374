#pragma once

// Loading a saved game into the tables, and composing the unit-type counters and the unit
// records to write back into it. The loaders and the composer work on a byte image so that
// tests and the fuzzer can drive them without files; civin and save() (save.hpp) add the
// file I/O.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/save.hpp"
#include "model/tables.hpp"

namespace tessaly {

// The six loaders, one per region, in file order. Each reads its region from `image`,
// which holds at least kMinFileSize bytes.
void civsin(Tables& t, std::span<const std::uint8_t> image);
void gridsin(Tables& t, std::span<const std::uint8_t> image);
void citsin(Tables& t, std::span<const std::uint8_t> image);
void weopsin(Tables& t, std::span<const std::uint8_t> image);
void unitsin(Tables& t, std::span<const std::uint8_t> image);
void citnin(Tables& t, std::span<const std::uint8_t> image);

// Runs the six loaders on an image of at least kMinFileSize bytes.
void load_image(Tables& t, std::span<const std::uint8_t> image);

enum class LoadStatus { ok, cannot_open, too_short };

struct LoadResult {
    LoadStatus status = LoadStatus::ok;
    std::size_t size = 0;   // the file's length, for too_short
    int error = 0;          // for cannot_open: the errno of the call that failed, 0 for a file
                            // that is neither regular nor a folder (a device, a pipe)
    FileIdentity identity;  // the file as loaded, for ok: a save checks it is still so
    int write_error = 0;    // for ok: why the file cannot be opened for writing, 0 if it can
};

// Opens `file` for reading and fills every table from it. Nothing is changed on a failure
// other than the tables, which are then not to be used. Then tries whether the file could be
// opened for writing, so that a save that cannot work is known at once. The file calls go
// through `ops`; the first form makes the real ones.
LoadResult civin(FileOps& ops, Tables& t, const std::string& file);
LoadResult civin(Tables& t, const std::string& file);

// The keep test of the write-back: any byte but the type byte is non-zero.
bool kept_record(const UnitRecord& rec);

// Whether the write-back writes the record of slot 1..1024 into the file: a kept record, or
// whatever a civ's last slot holds, which goes out as it is.
bool kept_by_save(const Tables& t, int slot);

// Composes the two regions that the write-back owns into `image` (at least kMinFileSize bytes):
// the counters as held, and each civ block compacted. Sets byte 10 of every kept record and
// puts the empty-slot record into blktab, as the write-back does.
void putciv_image(Tables& t, std::span<std::uint8_t> image);
// The two halves of putciv_image: the image alone, the tables left as they are; and what the
// write-back does to the tables, for once the image is in the file.
void compose_image(const Tables& t, std::span<std::uint8_t> image);
void renumber_written(Tables& t);

}  // namespace tessaly
