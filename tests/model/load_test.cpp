#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "save_fixture.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

using tessaly::fixtures::FaultyOps;
using tessaly::fixtures::kOpNames;
using tessaly::fixtures::Op;
using testing_support::TempDir;
using testing_support::write_file;

Tables loaded(const SaveImage& img) {
    Tables t;
    load_image(t, img.bytes());
    return t;
}

TEST(Load, NamesAreTheirFieldsBytes) {
    SaveImage img;
    img.civ_name(1, "Ironhavenese");  // 12 characters: no NUL in the field
    img.civ_name(2, "Bel\nmora");     // a line end is just a byte
    img.civ_name(3, "Corvasse");
    img.city_name(0, "Kingsbridgend");  // 13 characters
    img.type_name(27, "Artillerymen");
    const Tables t = loaded(img);

    EXPECT_EQ(field_text(t.civil[1].civ), "Ironhavenese");
    EXPECT_EQ(field_text(t.civil[2].civ), "Bel\nmora");
    EXPECT_EQ(field_text(t.civil[3].civ), "Corvasse");  // read from the 12 bytes after civ 2's
    EXPECT_EQ(field_text(t.citn[1].names), "Kingsbridgend");
    EXPECT_EQ(field_text(t.weops[28].name), "Artillerymen");
    // Entry 0 is never read from the file: it names the lack of a home city.
    EXPECT_EQ(field_text(t.citn[0].names), "none");
}

TEST(Load, RecordsLandInTheirEntries) {
    SaveImage img;
    img.counter(8, 27, 42);
    img.city(127, 79, 49, 7, 255);
    img.unit(1024, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    img.city_name(255, "Last");
    const Tables t = loaded(img);

    EXPECT_EQ(t.grids[8].grid[54], 42);
    // The odd counter bytes are kept as the file has them.
    EXPECT_EQ(t.grids[1].grid[1], img.bytes()[kCountersOffset + 1]);
    const Citdat& c = t.cits[128];
    EXPECT_EQ(c.citx, 79);
    EXPECT_EQ(c.city, 49);
    EXPECT_EQ(c.owner, 7);
    EXPECT_EQ(c.namarr, 255);
    EXPECT_NE(c.val, kNoCity);
    EXPECT_EQ(t.units[1024].tab, (UnitRecord{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(field_text(t.citn[256].names), "Last");
}

TEST(Load, OccupancyMarks) {
    SaveImage img;
    img.city(0, 3, 4, 0, 0);           // owner 0, no unit: 100
    img.city(1, 6, 6, 7, 0);           // owner 7: 800
    img.city(2, 9, 9, 1, 0);           // a city of civ 2 ...
    img.unit(first_slot(6), 0, 9, 9);  // ... with a unit of civ 6 on it: 6
    img.unit(first_slot(5), 0, 1, 1);  // civs 2 and 5 on one square: 5, the later block
    img.unit(first_slot(2), 0, 1, 1);
    img.city(3, 20, 20, 2, 0, false);                              // marked empty: nothing
    img.unit(7, {0, 30, 30, kEmptyType, 9, 9, 9, 9, 9, 9, 9, 9});  // empty slot: nothing
    img.city(4, 80, 3, 2, 0);                                      // off the map: skipped
    img.unit(8, 0, 3, 50);
    img.unit(9, 0, 255, 255);
    const Tables t = loaded(img);

    EXPECT_EQ(t.world[3][4], 100);
    EXPECT_EQ(t.world[6][6], 800);
    EXPECT_EQ(t.world[9][9], 6);
    EXPECT_EQ(t.world[1][1], 5);
    EXPECT_EQ(t.world[20][20], 0);
    EXPECT_EQ(t.world[30][30], 0);
    int marked = 0;
    for (const auto& column : t.world) {
        for (auto v : column) marked += v != 0;
    }
    EXPECT_EQ(marked, 4);
}

TEST(Load, RefusesWhatIsNoSavedGame) {
    TempDir dir;
    Tables t;
    EXPECT_EQ(civin(t, (dir / "missing.sav").string()).status, LoadStatus::cannot_open);
    EXPECT_EQ(civin(t, "").status, LoadStatus::cannot_open);
    EXPECT_EQ(civin(t, dir.path().string()).status, LoadStatus::cannot_open);

    const auto shortfile = dir / "short.sav";
    std::vector<std::uint8_t> bytes(kMinFileSize - 1, 0);
    write_file(shortfile, bytes);
    const LoadResult r = civin(t, shortfile.string());
    EXPECT_EQ(r.status, LoadStatus::too_short);
    EXPECT_EQ(r.size, kMinFileSize - 1);
}

TEST(Load, ReadsAFileOfFullLengthAndMore) {
    TempDir dir;
    const auto file = dir / "game.sav";
    SaveImage img(kMinFileSize + 1000);
    img.civ_name(4, "Dunmarch");
    write_file(file, img.bytes());
    Tables t;
    ASSERT_EQ(civin(t, file.string()).status, LoadStatus::ok);
    EXPECT_EQ(field_text(t.civil[4].civ), "Dunmarch");
}

// Every call of each file operation the load makes, failed in turn: the calls it needs fail it
// with the system's reason, an interrupted read is made again, and the probe for writing is
// only noted.
TEST(Load, ReportsEachFailedFileCall) {
    TempDir dir;
    const auto file = dir / "game.sav";
    SaveImage img;
    img.civ_name(4, "Dunmarch");
    write_file(file, img.bytes());
    struct Case {
        Op op;
        int error;
        LoadStatus status;
        int load_error;   // LoadResult::error
        int write_error;  // LoadResult::write_error
    };
    const Case cases[] = {
        {Op::open_read, EACCES, LoadStatus::cannot_open, EACCES, 0},
        {Op::open_read, EINTR, LoadStatus::cannot_open, EINTR, 0},
        {Op::fstat, EIO, LoadStatus::cannot_open, EIO, 0},
        {Op::pread, EIO, LoadStatus::cannot_open, EIO, 0},
        {Op::pread, EINTR, LoadStatus::ok, 0, 0},
        {Op::open_write, EROFS, LoadStatus::ok, 0, EROFS},
        {Op::resolve, ENAMETOOLONG, LoadStatus::ok, 0, ENAMETOOLONG},
        {Op::close, EIO, LoadStatus::ok, 0, 0},
    };
    for (const Case& c : cases) {
        int failed = 0;
        for (int at = 1;; ++at) {
            FaultyOps ops(c.op, at, c.error);
            auto t = std::make_unique<Tables>();
            const LoadResult r = civin(ops, *t, file.string());
            if (!ops.fired()) break;
            ++failed;
            const std::string what = std::string(kOpNames[static_cast<int>(c.op)]) + " call " +
                                     std::to_string(at) + " failing with errno " +
                                     std::to_string(c.error);
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.error, c.load_error) << what;
            EXPECT_EQ(r.write_error, c.write_error) << what;
            if (r.status == LoadStatus::ok) {
                EXPECT_TRUE(r.identity.known) << what;
                EXPECT_EQ(field_text(t->civil[4].civ), "Dunmarch") << what;
            }
        }
        EXPECT_GT(failed, 0) << kOpNames[static_cast<int>(c.op)] << " was never called";
    }
}

}  // namespace
}  // namespace tessaly
