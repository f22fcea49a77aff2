/*
 * Checks the minisign verifier three ways: on bytes in memory, on a file read in pieces, and when
 * reading a bare public key. A suite fixture uses the MinisignKey helper once to make a release
 * key and another key in a scratch directory. It then signs one archive in the pre-hashed form, in
 * the legacy form, and with the other key. Tests pass the whole signature file and key file
 * base64-encoded. On success they get back the trusted comment, and on failure an error string
 * that several tests compare exactly.
 */
#include "web/minisign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "config/build_config.h"
#include "support/minisign_tool.h"

namespace kivo {
namespace {

using testing::MinisignKey;
using testing::ScratchDir;
using testing::to_base64;

// One pair of keys and a signed archive stand-in shared by every case: making keys is the slow
// part.
class MinisignTest : public ::testing::Test {
 protected:
  // Key making is slow, so it runs once per suite instead of once per test. The objects are
  // heap-allocated into static pointers and freed in reverse order in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    key_ = new MinisignKey(MinisignKey::make(*dir_, "release"));
    other_key_ = new MinisignKey(MinisignKey::make(*dir_, "other"));
    archive_path_ = new std::filesystem::path(*dir_ / "kivo.tar.gz");
    // The length is given explicitly so that the string keeps the NUL byte and the bytes after it.
    // Built from a plain char pointer, it would stop at the NUL.
    testing::write_file(*archive_path_, std::string("\x1f\x8b archive bytes \0 with a NUL", 28));
    prehashed_ = new std::string(key_->sign(*archive_path_));
    // With legacy set, the helper makes the plain, not pre-hashed, signature.
    legacy_ = new std::string(key_->sign(*archive_path_, /*legacy=*/true));
    by_other_key_ = new std::string(other_key_->sign(*archive_path_));
  }
  static void TearDownTestSuite() {
    delete by_other_key_;
    delete legacy_;
    delete prehashed_;
    delete archive_path_;
    delete other_key_;
    delete key_;
    delete dir_;
  }

  static std::vector<uint8_t> archive() { return testing::read_bytes(*archive_path_); }
  // Takes the signature file as text and base64-encodes it, the form the verifier expects for both
  // signature and key.
  static std::expected<std::string, std::string> verify(const std::string& signature_text) {
    return verify_minisign_signature(archive(), to_base64(signature_text), key_->public_base64());
  }

  // Static inline members can be defined in the class, which needs no separate definitions.
  static inline ScratchDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
  static inline std::filesystem::path* archive_path_ = nullptr;
  static inline std::string* prehashed_ = nullptr;
  static inline std::string* legacy_ = nullptr;
  static inline std::string* by_other_key_ = nullptr;
};

// Splits on "\n" and drops it. A "\r" stays at the end of its line, which the CRLF test relies on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Appends "\n" after every line, the last one included.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST_F(MinisignTest, AcceptsBothSignatureAlgorithms) {
  ASSERT_NE(lines_of(*prehashed_)[1].substr(0, 2), lines_of(*legacy_)[1].substr(0, 2))
      << "the tool should have made one signature of each kind";
  EXPECT_TRUE(verify(*prehashed_).has_value()) << verify(*prehashed_).error();
  EXPECT_TRUE(verify(*legacy_).has_value()) << verify(*legacy_).error();
}

TEST_F(MinisignTest, AcceptsWindowsLineEndings) {
  std::string crlf;
  // Every line ends in "\r\n", so the verifier must drop a trailing carriage return.
  for (const auto& line : lines_of(*prehashed_)) crlf += line + "\r\n";
  EXPECT_TRUE(verify(crlf).has_value());
}

TEST_F(MinisignTest, RefusesSignatureByAnotherKey) {
  auto result = verify(*by_other_key_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "signature was made with another key");
}

TEST_F(MinisignTest, RefusesForgedKeyIdWithAnotherKeysSignature) {
  // The other key's signature relabelled with the release key's id: the id alone must not pass.
  auto ours = lines_of(*prehashed_);
  auto theirs = lines_of(*by_other_key_);
  std::string our_sig = testing::from_base64(ours[1]);
  std::string their_sig = testing::from_base64(theirs[1]);
  std::copy_n(our_sig.begin() + 2, 8, their_sig.begin() + 2);
  theirs[1] = to_base64(their_sig);
  auto result = verify(join_lines(theirs));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "signature does not match the data");
}

TEST_F(MinisignTest, RefusesChangedArchive) {
  for (const std::string* signature : {prehashed_, legacy_}) {
    auto data = archive();
    // Flipping one bit of byte 5 must break both signature forms.
    data[5] ^= 0x01;
    auto result = verify_minisign_signature(data, to_base64(*signature), key_->public_base64());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "signature does not match the data");
  }
}

TEST_F(MinisignTest, RefusesChangedTrustedComment) {
  auto lines = lines_of(*prehashed_);
  lines[2] = "trusted comment: release 9.9.9";
  auto result = verify(join_lines(lines));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "trusted comment signature does not match");
}

TEST_F(MinisignTest, MalformedInputIsAnErrorNeverACrash) {
  const std::string good = *prehashed_;
  const std::string public_key = key_->public_base64();
  auto lines = lines_of(good);
  // Replaces one line of the signature file and base64-encodes the whole file again.
  auto with_line = [&](size_t index, std::string value) {
    auto copy = lines;
    copy[index] = std::move(value);
    return to_base64(join_lines(copy));
  };
  struct Case {
    std::string name;
    std::string signature_base64;
    std::string public_key_base64;
  };
  std::vector<Case> cases = {
      {"empty signature", "", public_key},
      {"empty key", to_base64(good), ""},
      {"signature not base64", "not*base64!", public_key},
      {"signature base64 with a stray space", to_base64(good).insert(8, " "), public_key},
      {"key not base64", to_base64(good), "%%%%"},
      {"raw signature text instead of base64", good, public_key},
      {"no untrusted comment", with_line(0, "comment: x"), public_key},
      {"no trusted comment", with_line(2, "comment: x"), public_key},
      {"signature line not base64", with_line(1, "RUQ@@@"), public_key},
      {"signature line too short", with_line(1, lines[1].substr(0, 40)), public_key},
      {"global signature too short", with_line(3, lines[3].substr(0, 40)), public_key},
      {"unknown algorithm", with_line(1, "RX" + lines[1].substr(2)), public_key},
      {"extra line", to_base64(good + "trailing text\n"), public_key},
      {"key with a signature algorithm line", to_base64(good),
       to_base64("untrusted comment: k\n" + lines[1] + "\n")},
  };
  // Every truncation of the signature file and of the public-key file.
  std::string key_file = testing::read_file(key_->public_file);
  // Lengths go up in steps of 7 (5 for the key file). The bound length + 1 < size leaves out the
  // whole file and the file without its last byte.
  for (size_t length = 0; length + 1 < good.size(); length += 7) {
    cases.push_back({"signature truncated to " + std::to_string(length),
                     to_base64(good.substr(0, length)), public_key});
  }
  for (size_t length = 0; length + 1 < key_file.size(); length += 5) {
    cases.push_back({"key truncated to " + std::to_string(length), to_base64(good),
                     to_base64(key_file.substr(0, length))});
  }
  for (const auto& c : cases) {
    auto result = verify_minisign_signature(archive(), c.signature_base64, c.public_key_base64);
    EXPECT_FALSE(result.has_value()) << c.name;
    // A refusal must always carry a message.
    if (!result) EXPECT_FALSE(result.error().empty()) << c.name;
  }
}

TEST_F(MinisignTest, RefusesBytesOutsideTheBase64Alphabet) {
  // A byte above 0x7F in place of a "/" in any base64 text: the signature file, its signature
  // and global signature lines, and the key line. Each must be refused, not read as the "/" it
  // replaced.
  auto replace_slash = [](std::string text) {
    // Returns an empty string when there is no "/" to replace. The assert further down turns that
    // into a failed case.
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::string();
    text[slash] = '\x80';
    return text;
  };
  // Signatures are deterministic, so the data changes until both base64 lines hold a "/"; a "?"
  // at every offset of the trusted comment puts one in the file's base64.
  const std::filesystem::path data_path = *dir_ / "slash.bin";
  std::string signature;
  // There are at most 100 tries. If none gives "/" on both lines, the last signature is kept and
  // the empty-case assert reports it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    testing::write_file(data_path, "data " + std::to_string(attempt));
    signature = key_->sign(data_path, false, "release ???");
    auto lines = lines_of(signature);
    if (lines[1].find('/') != std::string::npos && lines[3].find('/') != std::string::npos) break;
  }
  const std::vector<uint8_t> data = testing::read_bytes(data_path);
  const std::string public_key = key_->public_base64();
  // The unchanged signature is verified first, so each later refusal can only come from the
  // replaced byte.
  ASSERT_TRUE(verify_minisign_signature(data, to_base64(signature), public_key).has_value());
  auto lines = lines_of(signature);
  // Empty when there is no "/" to replace, which fails the case.
  auto with_line = [&](size_t index) {
    auto copy = lines;
    copy[index] = replace_slash(copy[index]);
    return copy[index].empty() ? std::string() : to_base64(join_lines(copy));
  };
  const std::pair<const char*, std::string> cases[] = {
      {"signature file", replace_slash(to_base64(signature))},
      {"signature line", with_line(1)},
      {"global signature line", with_line(3)},
  };
  for (const auto& [name, signature_base64] : cases) {
    ASSERT_FALSE(signature_base64.empty()) << name;
    EXPECT_FALSE(verify_minisign_signature(data, signature_base64, public_key).has_value()) << name;
  }

  // The key line: one with 0xFF key-id bytes, whose base64 is sure to hold a "/".
  const std::string key_line = to_base64("Ed" + std::string(8, '\xFF') + std::string(32, 'k'));
  auto key_file = [](const std::string& line) {
    return to_base64("untrusted comment: minisign public key\n" + line + "\n");
  };
  // The well-formed key parses, so the refusal below comes from the one replaced byte.
  ASSERT_TRUE(parse_minisign_public_key(key_file(key_line)).has_value());
  EXPECT_FALSE(parse_minisign_public_key(key_file(replace_slash(key_line))).has_value());
}

TEST_F(MinisignTest, VerifiesAFileInPiecesAndGivesItsTrustedComment) {
  // Larger than one read, and not a multiple of it.
  std::string content(200'003, '\0');
  // A varied byte pattern with values from 0 to 250. For example, i = 1 gives 7919 % 251 = 138.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);
  auto file = *dir_ / "large.tar.gz";
  testing::write_file(file, content);
  const std::string comment = "kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz";
  auto signature = to_base64(key_->sign(file, /*legacy=*/false, comment));

  auto result = verify_minisign_signature_of_file(file, signature, key_->public_base64());
  ASSERT_TRUE(result.has_value()) << result.error();
  // On success, the file verifier returns the trusted comment the helper signed.
  EXPECT_EQ(*result, comment);
  auto in_memory =
      verify_minisign_signature(testing::read_bytes(file), signature, key_->public_base64());
  // Reading in pieces must give the same result as verifying the whole buffer.
  EXPECT_EQ(in_memory, result);

  struct Case {
    std::string name;
    std::filesystem::path file;
    std::string signature;
    std::string error;
  };
  // The flipped byte lies past the first read, so the verifier must read the whole file to catch
  // it.
  content[150'000] ^= 0x01;
  auto changed = *dir_ / "changed.tar.gz";
  testing::write_file(changed, content);
  for (const auto& c : std::vector<Case>{
           {"changed file", changed, signature, "signature does not match the data"},
           // The plain form would need the whole file in memory.
           {"plain signature", *archive_path_, to_base64(*legacy_),
            "signature is not of the pre-hashed form"},
           {"another key", *archive_path_, to_base64(*by_other_key_),
            "signature was made with another key"},
           {"no file", *dir_ / "absent", signature, ""},
       }) {
    // An empty expected error, as in the missing-file case, checks only that the file is refused.
    auto refused = verify_minisign_signature_of_file(c.file, c.signature, key_->public_base64());
    ASSERT_FALSE(refused.has_value()) << c.name;
    if (!c.error.empty()) EXPECT_EQ(refused.error(), c.error) << c.name;
  }
}

TEST(MinisignKeyTest, ReadsTheConfiguredReleaseKey) {
  auto key = parse_minisign_public_key(build::RELEASE_PUBKEY);
  ASSERT_TRUE(key.has_value()) << key.error();
  // The key file's comment names the id as a little-endian number in hex.
  uint64_t id = 0;
  // Key id byte 0 is the least significant. For example, bytes 01 02 00… give 0x201.
  for (size_t i = 0; i < 8; ++i) id |= uint64_t{key->key_id[i]} << (8 * i);
  std::string pub = testing::read_file(KIVO_SOURCE_DIR "/configuration/release.pub");
  char expected[32];
  // %llX writes uppercase hex without leading zeros, for example "201".
  std::snprintf(expected, sizeof expected, "%llX", static_cast<unsigned long long>(id));
  // The key file must contain "public key <id>" followed by a newline.
  EXPECT_NE(pub.find(std::string("public key ") + expected + "\n"), std::string::npos) << pub;
}

}  // namespace
}  // namespace kivo
