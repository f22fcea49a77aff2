#pragma once

// Verification of minisign signatures, the format the releases are signed in.
//
// A public key is carried as the base64 of a whole minisign public-key file (its comment line and
// its key line); a signature as the base64 of a whole .minisig file (untrusted comment, signature,
// trusted comment, global signature). Both the plain Ed25519 form ("Ed") and the pre-hashed form
// ("ED", Ed25519 over the BLAKE2b-512 hash of the data) are accepted; the global signature over the
// trusted comment must verify as well. What a verification gives back is that trusted comment,
// which only the key's holder can have written.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kivo {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Reads a public key given as the base64 of a minisign public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(
    std::string_view public_key_base64);

// Succeeds only when `data` carries a valid signature by the given key, with the signature's
// trusted comment. Every malformed input is an error value.
std::expected<std::string, std::string> verify_minisign_signature(
    std::span<const uint8_t> data, std::string_view signature_base64,
    std::string_view public_key_base64);

// The same for the content of a file, read in pieces so that memory does not grow with its size.
// Only the pre-hashed form can be checked that way: a plain signature is an error.
std::expected<std::string, std::string> verify_minisign_signature_of_file(
    const std::filesystem::path& file, std::string_view signature_base64,
    std::string_view public_key_base64);

}  // namespace kivo
