#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again first: tests leave read-only files behind on purpose.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    // A block at a time: tests read files of ten megabytes, and a byte at a time through the
    // vector's unoptimised copies (the test sources' own, which the linker may take) took
    // seconds of them under the sanitizers.
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<std::uint8_t> bytes;
    std::size_t held = 0;
    do {
        bytes.resize(held + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + held), kBlock);
        held += static_cast<std::size_t>(in.gcount());
    } while (in);
    bytes.resize(held);
    return bytes;
}

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

namespace {

bool set_immutable(const std::filesystem::path& file, bool on) {
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace

bool make_unwritable(const std::filesystem::path& file) {
    if (geteuid() != 0) return chmod(file.c_str(), 0444) == 0;
    return set_immutable(file, true);
}

void make_writable(const std::filesystem::path& file) {
    if (geteuid() == 0) set_immutable(file, false);
    chmod(file.c_str(), 0644);
}

}  // namespace testing_support
