#include "patcher/faults.hpp"

#include <cerrno>

namespace brimlow {
namespace {

// The module name is shown padded to eight characters.
constexpr std::string_view kModuleName = "brimlow ";

bool is_file_create(Step step) {
    return step == Step::kCreate;
}

bool is_data_write(Step step) {
    return step == Step::kWrite || step == Step::kSync || step == Step::kClose;
}

void append_hex4(std::string& out, std::uint32_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string_view fault_message(Fault fault) {
    switch (fault) {
        case Fault::kOverflow:
            return "Overflow";
        case Fault::kTypeMismatch:
            return "Type mismatch";
        case Fault::kInputPastEnd:
            return "Input past end of file";
        case Fault::kPathNotFound:
            return "Path not found";
        case Fault::kTooManyFiles:
            return "Too many files";
        case Fault::kPermissionDenied:
            return "Permission denied";
        case Fault::kDiskNotReady:
            return "Disk not ready";
        case Fault::kDiskMediaError:
            return "Disk-media error";
        case Fault::kDeviceIoError:
            return "Device I/O error";
        case Fault::kDiskFull:
            return "Disk full";
        case Fault::kPathFileAccess:
            return "Path/File access error";
    }
    return "Path/File access error";
}

// The system's reasons, row by row:
//
//   ENOENT, ENOTDIR            Path not found (the opening sequence creates the
//                              file itself when only it is missing, so ENOENT
//                              that reaches here means the folder is gone)
//   EMFILE, ENFILE             Too many files (no descriptor left to open with)
//   ENOSPC, EDQUOT on create   Too many files (no room for a new entry)
//   ENOSPC, EDQUOT, EFBIG      Disk full, on the write, the flush to disk or the
//                              close that follows (the byte found no room)
//   EROFS                      Permission denied (the disk is write-protected)
//   ETXTBSY, EAGAIN, EBUSY     Permission denied (another program holds the file)
//   ENXIO, ENODEV, ENOMEDIUM   Disk not ready
//   EMEDIUMTYPE                Disk-media error
//   EIO                        Device I/O error
//   anything else              Path/File access error (EACCES, EPERM, EISDIR,
//                              ELOOP, ESPIPE, EBADF, EEXIST when the name is
//                              a link to no file, ...)
Fault fault_for_errno(Step step, int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return Fault::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return Fault::kTooManyFiles;
        case ENOSPC:
        case EDQUOT:
            if (is_file_create(step)) return Fault::kTooManyFiles;
            return is_data_write(step) ? Fault::kDiskFull : Fault::kPathFileAccess;
        case EFBIG:
            return is_data_write(step) ? Fault::kDiskFull : Fault::kPathFileAccess;
        case EROFS:
        case ETXTBSY:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EBUSY:
            return Fault::kPermissionDenied;
        case ENXIO:
        case ENODEV:
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            return Fault::kDiskNotReady;
#ifdef EMEDIUMTYPE
        case EMEDIUMTYPE:
            return Fault::kDiskMediaError;
#endif
        case EIO:
            return Fault::kDeviceIoError;
        default:
            return Fault::kPathFileAccess;
    }
}

std::string error_report(const Failure& failure) {
    const auto address = static_cast<std::uint32_t>(failure.step);
    std::string out = "\r\n";
    out += fault_message(failure.fault);
    out += " in module ";
    out += kModuleName;
    out += " at address ";
    append_hex4(out, address >> 16);
    out += ':';
    append_hex4(out, address & 0xFFFF);
    out += "\r\n";
    return out;
}

std::string break_report() {
    return "\r\n*Break*\r\n";
}

}  // namespace brimlow
