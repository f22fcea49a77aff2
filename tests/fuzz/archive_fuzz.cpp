// Installing an update archive, downloaded into a file beside the installation, into a scratch
// folder that holds the installation and a file beside it. Nothing is ever written outside the
// installation's folder: when the installation fails, the whole scratch folder is byte for byte
// as it was (no half-unpacked folder left behind); when it succeeds, only the installation
// changed, it holds no link or special file, its files are exactly the archive's regular files
// with their content, and the program is among them.
//
// Input: a first byte (odd: the rest is compressed with gzip here, so that the fuzzer works on
// the tar structure; even: the rest is the archive as it is) and the archive's bytes.

#include <archive.h>
#include <archive_entry.h>

#include <map>

#include "app/install.h"
#include "fuzz_support.h"

namespace {

using kivo::fuzz::printable;

std::optional<std::vector<uint8_t>> gzip(std::string_view bytes) {
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_raw(writer);
  std::vector<uint8_t> out(bytes.size() + 1024);
  size_t used = 0;
  bool ok = archive_write_open_memory(writer, out.data(), out.size(), &used) == ARCHIVE_OK;
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_pathname(entry, "data");
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK;
  ok = ok && (bytes.empty() || archive_write_data(writer, bytes.data(), bytes.size()) ==
                                   static_cast<la_ssize_t>(bytes.size()));
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_entry_free(entry);
  archive_write_free(writer);
  if (!ok) return std::nullopt;
  out.resize(used);
  return out;
}

// The normalized path of each regular file in the archive and its content, read independently
// of the installer; none when the archive cannot be read to its end.
std::optional<std::map<std::string, std::string>> archive_files(const std::vector<uint8_t>& bytes) {
  struct archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  std::map<std::string, std::string> files;
  bool ok = archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK;
  while (ok) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      ok = false;
      break;
    }
    std::string path;
    std::string_view name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    while (!name.empty()) {
      const size_t slash = name.find('/');
      const std::string_view component = name.substr(0, slash);
      name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
      if (component.empty() || component == ".") continue;
      path += (path.empty() ? "" : "/") + std::string(component);
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string content;
    char buffer[4096];
    for (la_ssize_t n; (n = archive_read_data(reader, buffer, sizeof buffer)) > 0;) {
      content.append(buffer, static_cast<size_t>(n));
    }
    files[path] = std::move(content);
  }
  archive_read_free(reader);
  if (!ok) return std::nullopt;
  return files;
}

kivo::fuzz::TreeSnapshot without_installation(const kivo::fuzz::TreeSnapshot& tree) {
  kivo::fuzz::TreeSnapshot out;
  for (const auto& [path, entry] : tree) {
    if (path != "kivo" && !path.starts_with("kivo/")) out.emplace(path, entry);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = kivo::fuzz::as_text(data + 1, size - 1);
  std::vector<uint8_t> archive(rest.begin(), rest.end());
  if (data[0] & 1) {
    auto compressed = gzip(rest);
    if (!compressed) return 0;
    archive = std::move(*compressed);
  }

  static const kivo::fuzz::ScratchDir ROOT("install");
  ROOT.clear();
  const std::filesystem::path& root = ROOT.path();
  const std::filesystem::path installed = root / "kivo";
  std::filesystem::create_directories(installed / "lib");
  kivo::fuzz::write_file(installed / "kivo", "the running program");
  kivo::fuzz::write_file(installed / "lib/libkivo.so", "its library");
  std::filesystem::permissions(installed / "kivo", std::filesystem::perms(0755));
  kivo::fuzz::write_file(root / "beside", "a file beside the installation");
  kivo::fuzz::write_file(
      root / ".kivo.download-fuzz",
      std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
  const kivo::fuzz::TreeSnapshot before = kivo::fuzz::snapshot_tree(root);

  const auto result = kivo::install_update_bundle(root / ".kivo.download-fuzz",
                                                  kivo::Installation{installed, "kivo"});
  const kivo::fuzz::TreeSnapshot after = kivo::fuzz::snapshot_tree(root);
  const std::string what = printable(rest.substr(0, 2048));
  if (!result) {
    FUZZ_CHECK(!result.error().empty(), what);
    const std::string difference = kivo::fuzz::tree_difference(before, after);
    FUZZ_CHECK(difference.empty(), "a failed installation (" + result.error() + ") left " +
                                       difference + " for " + what);
    return 0;
  }
  const std::string outside =
      kivo::fuzz::tree_difference(without_installation(before), without_installation(after));
  FUZZ_CHECK(outside.empty(), "the installation wrote outside its folder: " + outside);
  const auto expected = archive_files(archive);
  FUZZ_CHECK(expected.has_value(), "installed an archive that cannot be read: " + what);
  std::map<std::string, std::string> installed_files;
  for (const auto& [path, entry] : after) {
    if (!path.starts_with("kivo/")) continue;
    FUZZ_CHECK(entry.kind == 'f' || entry.kind == 'd',
               "installed a special file " + printable(path));
    if (entry.kind == 'f') installed_files[path.substr(5)] = entry.content;
  }
  FUZZ_CHECK(installed_files == *expected, "installed files differ from the archive's: " + what);
  FUZZ_CHECK(installed_files.contains("kivo"), "installed without the program: " + what);
  return 0;
}
