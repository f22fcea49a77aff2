/*
 * Gives each test its own uniquely named folder under the system temp directory, and deletes that
 * folder and all it holds when the object goes out of scope; path_ is a plain string, so every
 * path it hands out is a string joined with "/".
 */
#pragma once

// A scratch folder for fixture homes and fake process trees, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kivo::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-games-XXXXXX").string();
    // When mkdtemp fails, nothing aborts: path_ stays empty and the object is still built.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // remove_all reports errors through the error code, which is ignored, so destruction never
  // throws.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Plain text concatenation, so "a/b" or "../x" pass through unchanged; for example, a path_ of
  // /tmp/kivo-games-Ab12Cd and "home/.config" give /tmp/kivo-games-Ab12Cd/home/.config.
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  // Writes a file, creating the folders above it.
  void write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path file = *this / relative;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement;
    // an existing file is truncated.
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void make_dir(std::string_view relative) const {
    std::filesystem::create_directories(*this / relative);
  }
  void symlink(std::string_view target, std::string_view relative) const {
    const std::filesystem::path link = *this / relative;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(std::string(target), link);
  }

 private:
  std::string path_;
};

}  // namespace kivo::testing
