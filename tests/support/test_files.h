/*
 * Supports the update tests with a self-deleting scratch folder, whole-file binary reads and
 * writes, base64 conversion through libsodium's original alphabet, and minisign run through the
 * shell. A MinisignKey is made inside a ScratchDir, and its secret file then signs files there.
 * Any setup step that cannot finish calls fail, which aborts the test process.
 */
#pragma once

// Small helpers for the update tests: a scratch folder per test, whole-file reads and writes, and
// the minisign tool run as a child process to make real keys and signatures.

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivo::test {

// Aborts instead of throwing, so a setup failure ends the whole test binary with this message on
// stderr.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "test setup: %s\n", what);
  std::abort();
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
    path_ = pattern;
  }
  // Removing an entry needs write permission on its parent folder, so every directory first gets
  // owner read, write and execute added. Symlinked directories are skipped so their targets
  // outside the folder are left alone. All calls take an error code, so the destructor never
  // throws.
  ~ScratchDir() {
    // Read-only folders left by an installation test must become writable to be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::string text = read_file(path);
  return {text.begin(), text.end()};
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string to_base64(std::string_view bytes) {
  // ENCODED_LEN counts the terminating NUL; for example, 3 input bytes give a length of 5, which
  // is 4 characters plus the NUL.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string from_base64(std::string_view text) {
  // Base64 text is never shorter than the bytes it decodes to, so text.size() is enough room; the
  // string is then cut to the decoded length.
  std::string out(text.size(), '\0');
  size_t length = 0;
  // With no characters to ignore, whitespace or any other character outside the alphabet makes
  // decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    fail("bad base64 in a test");
  }
  out.resize(length);
  return out;
}

inline int run(const std::string& command) {
  // Input comes from /dev/null so the tool can never wait on a prompt, and its output is
  // discarded; the result is the raw status from std::system, and 0 means success.
  return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
}

inline std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// An unencrypted minisign key pair made by the minisign tool.
struct MinisignKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;

  static MinisignKey make(const ScratchDir& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
    // -W makes a key with no password, so signing needs no input; -f overwrites an existing pair
    // with the same name.
    if (run("minisign -G -W -f -p " + quoted(key.public_file) + " -s " + quoted(key.secret_file)) !=
        0) {
      fail("minisign -G failed");
    }
    return key;
  }

  std::string public_base64() const { return to_base64(read_file(public_file)); }

  // The text of a .minisig file for `file`; `legacy` signs the data itself rather than its hash.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "release") const {
    std::filesystem::path sig = file.string() + ".minisig";
    // Removes any older signature first, so the file read afterwards can only be the one this call
    // wrote.
    std::filesystem::remove(sig);
    if (run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file) +
            " -m " + quoted(file) + " -x " + quoted(sig) + " -t '" + trusted_comment + "'") != 0) {
      fail("minisign -S failed");
    }
    return read_file(sig);
  }
};

}  // namespace kivo::test
