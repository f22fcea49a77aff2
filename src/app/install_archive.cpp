#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/install.h"
#include "base/file_descriptor.h"

namespace kivo {
namespace {

using ReaderPtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using WriterPtr = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

std::string archive_error(struct archive* archive, std::string_view what) {
  const char* detail = archive_error_string(archive);
  return std::string(what) + (detail ? std::string(": ") + detail : std::string());
}

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

constexpr mode_t PERMISSION_BITS = 0777;
constexpr size_t BLOCK_BYTES = 1 << 16;

// The entry's path relative to the destination, "." and empty components dropped; ".." is kept
// for libarchive to refuse. Empty for the archive's root folder itself.
std::expected<std::filesystem::path, std::string> relative_entry_path(const char* name) {
  if (name == nullptr || *name == '\0') return std::unexpected("archive entry without a name");
  std::string_view text = name;
  // Every entry is written below the destination, so an absolute path would land inside it;
  // it is refused all the same, as an archive no release tool makes.
  if (text.front() == '/') {
    return std::unexpected("archive entry has an absolute path: " + std::string(text));
  }
  std::filesystem::path relative;
  while (!text.empty()) {
    size_t slash = text.find('/');
    std::string_view component = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    relative /= component;
  }
  return relative;
}

// A symbolic link at `link` (relative to the destination) may point only inside the top folder it
// lies in (a link at the top would point beside it). Its target is relative and may climb
// with ".." only at its start, no higher than that folder: the folders above a link are real ones
// (nothing is unpacked through a link), so that climb ends inside, and from there a path of names
// ends inside too, since every link it may meet obeys the same rule. A ".." after a name could
// climb back out through a link, and is refused.
Status check_link_target(const std::filesystem::path& link, std::string_view target,
                         ArchiveLinks links) {
  auto refuse = [&] {
    return std::unexpected("archive link leaves its folder: " + link.string() + " -> " +
                           std::string(target));
  };
  // How far the link may climb: the folders between it and the folder it must stay in.
  auto depth = std::distance(link.begin(), link.end()) - 1;
  if (links != ArchiveLinks::inside_top_folder || --depth < 0) return refuse();
  if (target.empty() || target.front() == '/') return refuse();
  bool named = false;
  for (std::string_view rest = target; !rest.empty();) {
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (named || --depth < 0) return refuse();
    } else {
      named = true;
    }
  }
  return {};
}

// What was unpacked, by relative path: a path may come once, except a folder listed again.
class UnpackedPaths {
 public:
  // False when the entry would replace something unpacked before.
  bool add(const std::filesystem::path& relative, bool folder) {
    for (std::filesystem::path parent = relative.parent_path(); !parent.empty();
         parent = parent.parent_path()) {
      kinds_.try_emplace(parent.string(), true);  // made on the way; libarchive checks what it is
    }
    auto [it, added] = kinds_.try_emplace(relative.string(), folder);
    return added || (folder && it->second);
  }

 private:
  std::map<std::string, bool> kinds_;  // path -> whether it is a folder
};

Status copy_data(struct archive* reader, struct archive* writer) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK)
      return std::unexpected(archive_error(reader, "archive data is damaged"));
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return std::unexpected(archive_error(writer, "cannot write the archive's data"));
    }
  }
}

// The new installation is renamed into place right after: its content must be on disk first.
Status flush_file(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.is_open() || ::fsync(fd.get()) != 0) {
    return std::unexpected(system_error("cannot finish", path));
  }
  return {};
}

}  // namespace

Status unpack_archive(const std::filesystem::path& archive,
                      const std::filesystem::path& destination, mode_t destination_mode,
                      ArchiveLinks links) {
  // libarchive writes every entry by its full path and refuses one that passes through a link,
  // so the destination is named without any.
  char resolved[PATH_MAX];
  if (::realpath(destination.c_str(), resolved) == nullptr) {
    return std::unexpected(system_error("cannot find", destination));
  }
  const std::filesystem::path root = resolved;

  ReaderPtr reader(archive_read_new(), &archive_read_free);
  WriterPtr writer(archive_write_disk_new(), &archive_write_free);
  if (!reader || !writer) return std::unexpected("cannot read archives");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), BLOCK_BYTES) != ARCHIVE_OK) {
    return std::unexpected(archive_error(reader.get(), "archive cannot be opened"));
  }
  // Exact permission bits; nothing unpacked through a link the archive made, nor with "..".
  // Folder modes are set when the writer closes, so that a read-only folder still receives its
  // files.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  mode_t root_mode = destination_mode & PERMISSION_BITS;
  UnpackedPaths unpacked;
  size_t files = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return std::unexpected(archive_error(reader.get(), "archive is damaged"));
    }

    auto relative = relative_entry_path(archive_entry_pathname(entry));
    if (!relative) return std::unexpected(relative.error());
    mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected("archive entry is a link: " + relative->string());
    }
    if (type == AE_IFLNK) {
      if (links == ArchiveLinks::refused) {
        return std::unexpected("archive entry is a link: " + relative->string());
      }
      const char* target = archive_entry_symlink(entry);
      auto inside = check_link_target(*relative, target == nullptr ? "" : target, links);
      if (!inside) return inside;
    } else if (type != AE_IFDIR && type != AE_IFREG) {
      return std::unexpected("archive entry is not a file or folder: " + relative->string());
    }
    if (relative->empty()) {
      if (type != AE_IFDIR) return std::unexpected("archive entry without a name");
      root_mode = archive_entry_perm(entry) & PERMISSION_BITS;
      continue;
    }
    if (!unpacked.add(*relative, type == AE_IFDIR)) {
      return std::unexpected("archive holds the same path twice: " + relative->string());
    }

    const std::filesystem::path path = root / *relative;
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & PERMISSION_BITS);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(archive_error(writer.get(), "cannot unpack " + relative->string()));
    }
    if (type == AE_IFREG) {
      auto copied = copy_data(reader.get(), writer.get());
      if (!copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected(archive_error(writer.get(), "cannot unpack " + relative->string()));
    }
    if (type == AE_IFREG) {
      auto flushed = flush_file(path);
      if (!flushed) return flushed;
      ++files;
    }
  }
  if (files == 0) return std::unexpected("archive holds no files");
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(archive_error(writer.get(), "cannot finish unpacking"));
  }
  if (::chmod(root.c_str(), root_mode) != 0) {
    return std::unexpected(system_error("cannot set the mode of", root));
  }
  return {};
}

Status check_program(const std::filesystem::path& folder, const std::filesystem::path& program) {
  if (program.empty() || program.is_absolute()) {
    return std::unexpected("no program path inside " + folder.string());
  }
  std::filesystem::path path = folder;
  for (auto component = program.begin(); component != program.end(); ++component) {
    path /= *component;
    struct stat info {};
    bool last = std::next(component) == program.end();
    if (::lstat(path.c_str(), &info) != 0 ||
        (last ? !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0 : !S_ISDIR(info.st_mode))) {
      return std::unexpected("the release does not hold the program " + program.string());
    }
  }
  return {};
}

}  // namespace kivo
