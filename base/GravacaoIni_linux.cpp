// The settings files' whole-file write on Linux: the new contents go to a
// scratch file beside the target, which takes the old file's owner and mode
// and is renamed over it.
#include "base/GravacaoIni.h"

#include "base/Descritor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace norva::base {
namespace {

IniError writeError(const std::filesystem::path& path, const std::string& why) {
  return IniError("cannot write " + path.string() + ": " + why);
}

// The file that `path` finally names, following symbolic links; it may not
// exist yet (a link to a file still to be made).
std::filesystem::path followLinks(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) throw writeError(path, ec.message());
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  throw writeError(path, std::strerror(ELOOP));
}

// The scratch file beside `target`, made anew: never an older file or a link
// planted under that name.
DescritorUnico createScratch(const std::filesystem::path& path, const std::filesystem::path& scratch,
                             mode_t mode) {
  auto open = [&] {
    return possui(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  };
  DescritorUnico fd = open();
  if (!fd && errno == EEXIST) {
    // Left by a write that was cut short; removing a link removes the link only.
    if (::unlink(scratch.c_str()) != 0) throw writeError(path, std::strerror(errno));
    fd = open();
  }
  if (!fd) throw writeError(path, std::strerror(errno));
  return fd;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

IniFile::Rules IniFile::platformRules() { return Rules::Linux; }

void gravaInteiro(const std::filesystem::path& path, const std::string& bytes, IniFile::Access access) {
  const std::filesystem::path target = followLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) throw writeError(path, std::strerror(errno));

  mode_t mode = access == IniFile::Access::OwnerOnly ? 0600 : 0644;
  if (exists) {
    if (!S_ISREG(old.st_mode)) throw writeError(path, "not a regular file");
    // Without a write bit the file is read-only for everyone, root included;
    // otherwise this process's own permission decides.
    if ((old.st_mode & 0222) == 0) throw writeError(path, "the file is read-only");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      throw writeError(path, std::string("the file is read-only for this process: ") + std::strerror(errno));
    }
    mode = old.st_mode & 07777;
    if (access == IniFile::Access::OwnerOnly && (mode & 0007) != 0) mode &= 0600;
  }

  // Write beside the file and rename over it, so a crash or a full disk never
  // leaves a half-written settings file behind. The scratch file starts
  // owner-only and takes the final owner and mode before it gets the name.
  const std::filesystem::path scratch = target.string() + ".tmp";
  DescritorUnico fd = createScratch(path, scratch, exists || access == IniFile::Access::OwnerOnly ? 0600 : mode);
  try {
    writeAll(fd.get().fd(), bytes);
    if (exists) {
      struct stat now {};
      if (::fstat(fd.get().fd(), &now) != 0) throw std::system_error(errno, std::generic_category());
      if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
          ::fchown(fd.get().fd(), old.st_uid, old.st_gid) != 0) {
        throw writeError(path, "cannot keep its owner and group (" + std::to_string(old.st_uid) + ":" +
                                   std::to_string(old.st_gid) + "): " + std::strerror(errno));
      }
    }
    // After the change of owner, which clears set-id bits.
    if ((exists || access == IniFile::Access::OwnerOnly) && ::fchmod(fd.get().fd(), mode) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
    if (::fsync(fd.get().fd()) != 0) throw std::system_error(errno, std::generic_category());
    const int closing = fd.release().fd();
    if (::close(closing) != 0) throw std::system_error(errno, std::generic_category());
    if (::rename(scratch.c_str(), target.c_str()) != 0) throw std::system_error(errno, std::generic_category());
  } catch (const IniError&) {
    ::unlink(scratch.c_str());
    throw;
  } catch (const std::system_error& e) {
    ::unlink(scratch.c_str());
    throw writeError(path, std::strerror(e.code().value()));
  }
  // Make the new name durable too; the data already is.
  if (const DescritorUnico dir = possui(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
    ::fsync(dir.get().fd());
  }
}


}  // namespace norva::base
