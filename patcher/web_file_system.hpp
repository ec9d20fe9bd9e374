#pragma once

// The page's folder: the one "config.pin" the user chose, held in memory, or none when the
// user has none. The patch works on it through the same calls as on a disk, with the same
// reasons for a refusal; the sync hands the file, as it is then, back to the page, which
// offers it as a download: that is the page's disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patcher/config_file.hpp"

namespace brimlow {

using Bytes = std::vector<std::uint8_t>;

// The file the page hands in: its bytes, or nothing when the user has none.
std::optional<Bytes> file_from_page();

class PageFileSystem final : public FileSystem {
  public:
    // A folder holding `contents` under `name`, or nothing.
    PageFileSystem(std::string name, std::optional<Bytes> contents)
        : name_(std::move(name)), contents_(std::move(contents)) {}

    SysResult open(const std::string& path, Access access) override;
    SysResult write_byte(int fd, std::uint8_t byte, long offset) override;
    SysResult sync(int fd) override;
    SysResult close(int fd) override;
    SysResult remove(const std::string& path) override;

  private:
    std::string name_;
    std::optional<Bytes> contents_;
    std::map<int, Access> open_;  // the descriptors open, with their access
    int next_fd_ = 3;
};

}  // namespace brimlow
