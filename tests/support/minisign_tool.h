#pragma once

// The minisign tool run as a child process, to make real keys and signatures for the tests of
// release verification.

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.h"

namespace kivo::testing {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::string text = read_file(path);
  return {text.begin(), text.end()};
}

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    setup_failed("bad base64 in a test");
  }
  out.resize(length);
  return out;
}

inline int run(const std::string& command) {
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
    if (run("minisign -G -W -f -p " + quoted(key.public_file) + " -s " + quoted(key.secret_file)) !=
        0) {
      setup_failed("minisign -G failed");
    }
    return key;
  }

  std::string public_base64() const { return to_base64(read_file(public_file)); }

  // The text of a .minisig file for `file`; `legacy` signs the data itself rather than its hash.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "release") const {
    std::filesystem::path sig = file.string() + ".minisig";
    std::filesystem::remove(sig);
    if (run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file) +
            " -m " + quoted(file) + " -x " + quoted(sig) + " -t '" + trusted_comment + "'") != 0) {
      setup_failed("minisign -S failed");
    }
    return read_file(sig);
  }
};

}  // namespace kivo::testing
