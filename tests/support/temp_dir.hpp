#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory below the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
// Makes a file this process cannot open for writing: read-only for an ordinary user,
// immutable for root (whom a read-only mode does not stop). False where the file system
// cannot do it. make_writable undoes it.
bool make_unwritable(const std::filesystem::path& file);
void make_writable(const std::filesystem::path& file);
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

}  // namespace testing_support
