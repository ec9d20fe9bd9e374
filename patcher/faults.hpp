#pragma once

// The faults that end brimlow, their messages, the "address" that names the
// failing step, and the one table that turns the system's reasons into them.

#include <cstdint>
#include <string>
#include <string_view>

namespace brimlow {

enum class Fault {
    kOverflow,
    kTypeMismatch,
    kInputPastEnd,
    kPathNotFound,
    kTooManyFiles,
    kPermissionDenied,
    kDiskNotReady,
    kDiskMediaError,
    kDeviceIoError,
    kDiskFull,
    kPathFileAccess,
};

// Every step that can fail, with the fixed code shown as "at address SSSS:OOOO".
// The segment is the number of the program's step (2 read the reply, 4 read
// the numeral, 5 take the floor, 7 open the file, 9 write the byte, 10 close
// it); the offset tells the sub-step apart.
//
//   address    step
//   0002:0001  reading the reply line
//   0004:0001  reading the numeral (out of range, wrong type character)
//   0005:0001  the floor does not fit a single-precision number
//   0007:0001  opening the existing file for reading and writing
//   0007:0002  creating the missing file (or the name is a link to no file)
//   0007:0003  closing the file just created
//   0007:0004  opening the created file again for reading and writing
//   0007:0005  opening for writing only, after reading and writing was refused
//   0007:0006  opening for reading only, after writing only was refused
//   0009:0001  writing the ball-count byte
//   0009:0002  flushing the byte to disk (a failure here is the write's)
//   000A:0001  closing the file after the write
enum class Step : std::uint32_t {
    kReadReply = 0x0002'0001,
    kReadNumeral = 0x0004'0001,
    kFloor = 0x0005'0001,
    kOpenReadWrite = 0x0007'0001,
    kCreate = 0x0007'0002,
    kCloseCreated = 0x0007'0003,
    kReopenReadWrite = 0x0007'0004,
    kOpenWriteOnly = 0x0007'0005,
    kOpenReadOnly = 0x0007'0006,
    kWrite = 0x0009'0001,
    kSync = 0x0009'0002,
    kClose = 0x000A'0001,
};

struct Failure {
    Fault fault;
    Step step;
    bool operator==(const Failure&) const = default;
};

std::string_view fault_message(Fault fault);

// The system's reason `err` (an errno value) for the failure of `step`, as one of
// the faults above. The table is in faults.cpp.
Fault fault_for_errno(Step step, int err);

// "\r\n<message> in module brimlow  at address SSSS:OOOO\r\n"
std::string error_report(const Failure& failure);

// Ctrl-C while the reply is edited: the message alone, without the location.
std::string break_report();

}  // namespace brimlow
