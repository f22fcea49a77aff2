// Minisign keys and signatures as the update flow reads them, against a fixed key pair: a
// verification succeeds only for the signed data, with one of the two real signatures and the
// real key, each base64 text written in the one strict standard spelling of its bytes, and the
// untrusted comment alone free to differ; it gives back that signature's trusted comment. A key
// that parses is written that way too. Reading the data from a file in pieces gives the same
// answer as reading it from memory, for the pre-hashed signature.
//
// Input: a first byte choosing what the rest replaces: 0 the signature's base64, 1 the public
// key's base64, 2 the data, 3 the text of the signature file, 4 the text of the key file.

#include <array>

#include "fuzz_support.h"
#include "minisign_keys.h"
#include "web/minisign.h"

namespace {

using kivo::fuzz::printable;

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += ALPHABET[(group >> 18) & 63];
    out += ALPHABET[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? ALPHABET[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
  }
  return out;
}

// Strict decoding: the text must be exactly what encode() writes for its bytes.
std::optional<std::string> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t value = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else {
        if (padding > 0) return std::nullopt;
        const size_t at = ALPHABET.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        value = static_cast<uint32_t>(at);
      }
      group = group << 6 | value;
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  if (encode(out) != text) return std::nullopt;  // stray bits under the padding
  return out;
}

// The lines of a file: split at "\n", a "\r" before it dropped, empty lines at the end dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// What a verified signature text must be: the outer base64 strict, its lines 2 to 4 those of a
// real signature file and their base64 strict (the same bytes are then the same text).
void check_signature_text(std::string_view base64) {
  const auto file = decode_strict(base64);
  FUZZ_CHECK(file.has_value(), "accepted a signature not in strict base64: " + printable(base64));
  const auto lines = lines_of(*file);
  FUZZ_CHECK(lines.size() == 4, printable(*file));
  bool known = false;
  for (const std::string_view real : {kivo::fuzz::MINISIGN_PREHASHED_SIGNATURE_FILE,
                                      kivo::fuzz::MINISIGN_LEGACY_SIGNATURE_FILE}) {
    const auto real_lines = lines_of(real);
    known = known ||
            (lines[1] == real_lines[1] && lines[2] == real_lines[2] && lines[3] == real_lines[3]);
  }
  FUZZ_CHECK(known, "accepted a signature file that is not a real one: " + printable(*file));
}

void check_key_text(std::string_view base64) {
  const auto file = decode_strict(base64);
  FUZZ_CHECK(file.has_value(), "accepted a key not in strict base64: " + printable(base64));
  const auto lines = lines_of(*file);
  FUZZ_CHECK(lines.size() == 2, printable(*file));
  FUZZ_CHECK(decode_strict(lines[1]).has_value(), "key line not strict: " + printable(lines[1]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(kivo::fuzz::as_text(data + 1, size - 1));
  const std::string real_key = encode(kivo::fuzz::MINISIGN_PUBLIC_KEY_FILE);
  const std::string real_key_line = lines_of(kivo::fuzz::MINISIGN_PUBLIC_KEY_FILE)[1];
  const std::array<std::string, 2> real_signatures = {
      encode(kivo::fuzz::MINISIGN_PREHASHED_SIGNATURE_FILE),
      encode(kivo::fuzz::MINISIGN_LEGACY_SIGNATURE_FILE)};
  const auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };

  switch (data[0] % 5) {
    case 0:
    case 3: {
      const std::string signature = data[0] % 5 == 0 ? rest : encode(rest);
      if (const auto comment = kivo::verify_minisign_signature(bytes(kivo::fuzz::MINISIGN_DATA),
                                                               signature, real_key)) {
        check_signature_text(signature);
        const std::string trusted = lines_of(*decode_strict(signature))[2];
        FUZZ_CHECK(*comment == trusted.substr(std::string_view("trusted comment: ").size()),
                   "gave another trusted comment: " + printable(*comment));
      }
      break;
    }
    case 1:
    case 4: {
      const std::string key = data[0] % 5 == 1 ? rest : encode(rest);
      const auto parsed = kivo::parse_minisign_public_key(key);
      if (parsed) check_key_text(key);
      for (const std::string& signature : real_signatures) {
        if (kivo::verify_minisign_signature(bytes(kivo::fuzz::MINISIGN_DATA), signature, key)) {
          FUZZ_CHECK(parsed.has_value(), printable(key));
          const auto key_lines = lines_of(*decode_strict(key));
          FUZZ_CHECK(key_lines[1] == real_key_line, "accepted another key: " + printable(key));
        }
      }
      break;
    }
    case 2: {
      for (const std::string& signature : real_signatures) {
        if (kivo::verify_minisign_signature(bytes(rest), signature, real_key)) {
          FUZZ_CHECK(rest == kivo::fuzz::MINISIGN_DATA, "accepted other data: " + printable(rest));
        }
      }
      static const kivo::fuzz::ScratchDir DIR("minisign");
      const std::filesystem::path file = DIR.path() / "kivo.tar.gz";
      kivo::fuzz::write_file(file, rest);
      const auto from_file =
          kivo::verify_minisign_signature_of_file(file, real_signatures[0], real_key);
      const auto from_memory =
          kivo::verify_minisign_signature(bytes(rest), real_signatures[0], real_key);
      FUZZ_CHECK(from_file.has_value() == from_memory.has_value() &&
                     (!from_file || *from_file == *from_memory),
                 "the file and memory forms disagree on " + printable(rest));
      break;
    }
  }
  return 0;
}
