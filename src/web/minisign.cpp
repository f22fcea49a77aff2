/*
 * Verifies minisign signatures with libsodium's Ed25519 and BLAKE2b. The key and the signature
 * each arrive as base64 of a whole minisign file; that file is decoded and split into lines, and
 * its base64 lines are decoded again into fixed-size records. parse_signature reads the key first
 * and rejects a signature whose key id differs. check_signatures then verifies the data signature,
 * over the data or its digest, followed by the global signature over that signature plus the
 * trusted comment, and yields the trusted comment only when both hold. The file variant streams
 * the file through the hash, so it accepts only the pre-hashed form.
 */
#include "web/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/file_descriptor.h"

namespace kivo {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr size_t KEY_ID_BYTES = 8;
constexpr size_t SIGNATURE_BYTES = crypto_sign_BYTES;            // 64
// The decoded key line is 42 bytes: a two-byte algorithm tag, the key id, then the 32-byte Ed25519
// key.
constexpr size_t PUBLIC_KEY_LINE_BYTES = 2 + KEY_ID_BYTES + 32;  // algorithm, id, key
// The decoded signature line is 74 bytes, laid out like the key line but with a 64-byte signature
// in place of the key.
constexpr size_t SIGNATURE_LINE_BYTES = 2 + KEY_ID_BYTES + SIGNATURE_BYTES;
// A signature file is four short lines; anything far larger is not one.
constexpr size_t MAX_FILE_BYTES = 64 * 1024;

bool sodium_ready() {
  // Initialised once per process; sodium_init returns 1 when it was already initialised, which
  // counts as ready, and a failure is remembered rather than retried.
  static const bool READY = sodium_init() >= 0;
  return READY;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Strict standard base64 (with padding, no whitespace); nullopt when the text is not that.
// libsodium's decoder reads every byte above 0x7F as "/", so those bytes are refused here
// before it sees them: otherwise differently written texts would decode to the same bytes.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), is_base64_char)) return std::nullopt;
  // This leaves room for three bytes per four characters plus slack: a 56-character key line gets
  // 45 bytes, and the resize below trims to the decoded 42.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  // With no ignore set and no end pointer, the decode fails unless the whole text is consumed.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a decoded file: split at "\n", a trailing "\r" dropped from each. The file holds
// exactly `count` lines; only empty lines may follow them.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  while (lines.size() > count && lines.back().empty()) lines.pop_back();
  if (lines.size() != count) return std::nullopt;
  return lines;
}

std::expected<std::string, std::string> decode_file(std::string_view base64,
                                                    std::string_view what) {
  // The limit applies to the base64 text, before any decoding work is done.
  if (base64.size() > MAX_FILE_BYTES) return std::unexpected(std::string(what) + " is too long");
  auto bytes = decode_base64(base64);
  if (!bytes) return std::unexpected(std::string(what) + " is not valid base64");
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(
    std::string_view public_key_base64) {
  auto text = decode_file(public_key_base64, "public key");
  if (!text) return std::unexpected(text.error());
  auto lines = split_lines(*text, 2);
  // The untrusted comment's text past its prefix is never read or verified.
  if (!lines || !(*lines)[0].starts_with(UNTRUSTED_PREFIX)) {
    return std::unexpected("public key is not a minisign public-key file");
  }
  auto line = decode_base64((*lines)[1]);
  if (!line || line->size() != PUBLIC_KEY_LINE_BYTES) {
    return std::unexpected("public key line is malformed");
  }
  // Key files carry only the "Ed" tag; whether the data is pre-hashed is decided by the signature
  // file alone.
  if ((*line)[0] != 'E' || (*line)[1] != 'd') {
    return std::unexpected("public key uses an unsupported algorithm");
  }
  MinisignPublicKey key;
  std::copy_n(line->begin() + 2, KEY_ID_BYTES, key.key_id.begin());
  std::copy_n(line->begin() + 2 + KEY_ID_BYTES, key.key.size(), key.key.begin());
  return key;
}

namespace {

// A signature file, read and matched with the key by its id.
struct ParsedSignature {
  bool prehashed = false;
  std::array<uint8_t, SIGNATURE_BYTES> signature{};
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
  std::string trusted_comment;
  std::vector<uint8_t> global_signature;
};

std::expected<ParsedSignature, std::string> parse_signature(std::string_view signature_base64,
                                                            std::string_view public_key_base64) {
  // Checked here so that both public verifiers initialise libsodium before any crypto call.
  if (!sodium_ready()) return std::unexpected("signature library could not start");
  auto key = parse_minisign_public_key(public_key_base64);
  if (!key) return std::unexpected(key.error());

  auto text = decode_file(signature_base64, "signature");
  if (!text) return std::unexpected(text.error());
  auto lines = split_lines(*text, 4);
  // Line order: untrusted comment, signature line, trusted comment, global signature.
  if (!lines || !(*lines)[0].starts_with(UNTRUSTED_PREFIX) ||
      !(*lines)[2].starts_with(TRUSTED_PREFIX)) {
    return std::unexpected("signature is not a minisign signature file");
  }
  auto signature_line = decode_base64((*lines)[1]);
  if (!signature_line || signature_line->size() != SIGNATURE_LINE_BYTES) {
    return std::unexpected("signature line is malformed");
  }
  auto global_signature = decode_base64((*lines)[3]);
  if (!global_signature || global_signature->size() != SIGNATURE_BYTES) {
    return std::unexpected("global signature line is malformed");
  }

  const uint8_t* algorithm = signature_line->data();
  const uint8_t* key_id = algorithm + 2;
  const uint8_t* signature = key_id + KEY_ID_BYTES;
  ParsedSignature parsed;
  if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    parsed.prehashed = false;
  } else if (algorithm[0] == 'E' && algorithm[1] == 'D') {
    parsed.prehashed = true;
  } else {
    return std::unexpected("signature uses an unsupported algorithm");
  }
  // Key ids are compared before any signature check, so a signature made with another key gets its
  // own error message.
  if (std::memcmp(key_id, key->key_id.data(), KEY_ID_BYTES) != 0) {
    return std::unexpected("signature was made with another key");
  }
  std::copy_n(signature, SIGNATURE_BYTES, parsed.signature.begin());
  parsed.key = key->key;
  // Copied out because the lines are views into `text`, which is destroyed when this function
  // returns.
  parsed.trusted_comment = std::string((*lines)[2].substr(TRUSTED_PREFIX.size()));
  parsed.global_signature = *global_signature;
  return parsed;
}

// Checks the data's signature over `message` (the data itself, or its BLAKE2b-512 hash when
// pre-hashed), then the global signature, which binds the trusted comment to the data's signature.
std::expected<std::string, std::string> check_signatures(const ParsedSignature& parsed,
                                                         std::span<const uint8_t> message) {
  if (crypto_sign_verify_detached(parsed.signature.data(), message.data(), message.size(),
                                  parsed.key.data()) != 0) {
    return std::unexpected("signature does not match the data");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix.
  std::vector<uint8_t> signed_comment(parsed.signature.begin(), parsed.signature.end());
  signed_comment.insert(signed_comment.end(), parsed.trusted_comment.begin(),
                        parsed.trusted_comment.end());
  if (crypto_sign_verify_detached(parsed.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), parsed.key.data()) != 0) {
    return std::unexpected("trusted comment signature does not match");
  }
  // The trusted comment is handed back only after both signatures hold.
  return parsed.trusted_comment;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign_signature(
    std::span<const uint8_t> data, std::string_view signature_base64,
    std::string_view public_key_base64) {
  auto parsed = parse_signature(signature_base64, public_key_base64);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->prehashed) return check_signatures(*parsed, data);
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // This is an unkeyed hash with 64-byte output, the same digest the streaming path below
  // computes.
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return check_signatures(*parsed, digest);
}

std::expected<std::string, std::string> verify_minisign_signature_of_file(
    const std::filesystem::path& file, std::string_view signature_base64,
    std::string_view public_key_base64) {
  auto parsed = parse_signature(signature_base64, public_key_base64);
  if (!parsed) return std::unexpected(parsed.error());
  // The plain form signs the data itself, which would have to be held whole in memory.
  if (!parsed->prehashed) return std::unexpected("signature is not of the pre-hashed form");

  // O_CLOEXEC keeps the descriptor from passing into child processes started meanwhile.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    return std::unexpected("cannot read " + file.string() + ": " + std::strerror(errno));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // The file is hashed in 64 KiB chunks, so memory use does not grow with the file's size.
  std::vector<uint8_t> buffer(1 << 16);
  ssize_t count = 0;
  // read returns 0 at end of file; an interrupted read is retried, and any other error ends
  // verification.
  while ((count = ::read(fd.get(), buffer.data(), buffer.size())) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      return std::unexpected("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(count));
  }
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_signatures(*parsed, digest);
}

}  // namespace kivo
