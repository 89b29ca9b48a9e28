/*
 * Implements the file calls on POSIX descriptors. Calls that take a handle first pass those
 * is_span picks out to the span functions and treat the rest as descriptors. Opening locks the
 * file with flock, and the lock lasts until close_file. Reads and writes carry their own offset,
 * so they share no file position. Failures here return a plain value and leave the reason in a
 * per-thread errno copy that last_error_text turns into words.
 */
#include "file_io.h"
#include "span_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {
// Per thread, so a failure elsewhere cannot replace the reason before it is read. Success does not
// reset it, so it means something only right after a failed call.
thread_local int g_last_errno = 0;

// Must run before any cleanup such as close or unlink, which may overwrite errno.
void remember_errno() { g_last_errno = errno; }
}  // namespace

FileHandle open_exclusive(const std::string& path, Access access, Hint hint) {
  // O_NONBLOCK so that a named pipe with no writer cannot hold the open; it is
  // refused below and cleared again for regular files.
  int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    remember_errno();
    return kNoFile;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the answer is about the very file that was
  // opened even if the name is reused meanwhile.
  if (::fstat(fd, &st) != 0) {
    remember_errno();
    ::close(fd);
    return kNoFile;
  }
  if (!S_ISREG(st.st_mode)) {
    // fstat succeeded, so errno holds no reason; one is chosen by hand.
    g_last_errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return kNoFile;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // LOCK_NB makes a file locked by someone else fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    remember_errno();
    ::close(fd);
    return kNoFile;
  }
  if (hint == Hint::Sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (hint == Hint::Random) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

bool close_file(FileHandle& file) {
  if (is_span(file)) return span::close_file(file);
  if (file == kNoFile) return true;
  // Closing also drops the flock. No retry on EINTR: the descriptor is gone
  // either way on Linux, and a retry could close another thread's file.
  bool ok = ::close(static_cast<int>(file)) == 0;
  if (!ok) remember_errno();
  file = kNoFile;
  return ok;
}

bool flush_file(FileHandle file) {
  if (is_span(file)) return span::flush_file(file);
  if (file == kNoFile) {
    g_last_errno = EBADF;
    return false;
  }
  while (::fsync(static_cast<int>(file)) != 0) {
    if (errno == EINTR) continue;
    remember_errno();
    return false;
  }
  return true;
}

std::int64_t file_size(FileHandle file) {
  if (is_span(file)) return span::file_size(file);
  struct stat st {};
  if (file == kNoFile || ::fstat(static_cast<int>(file), &st) != 0) {
    remember_errno();
    return -1;
  }
  return st.st_size;
}

bool file_stamp(FileHandle file, FileStamp& stamp) {
  if (is_span(file)) return span::file_stamp(file, stamp);
  struct stat st {};
  if (file == kNoFile || ::fstat(static_cast<int>(file), &st) != 0) {
    remember_errno();
    return false;
  }
  stamp.size = st.st_size;
  // Seconds and nanoseconds joined in one number: 2 s and 5 ns become 2000000005.
  stamp.written = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool file_id(FileHandle file, FileId& id) {
  if (is_span(file)) return span::file_id(file, id);
  struct stat st {};
  if (file == kNoFile || ::fstat(static_cast<int>(file), &st) != 0) {
    remember_errno();
    return false;
  }
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::int64_t read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  if (is_span(file)) return span::read_at(file, offset, buffer, count);
  if (offset < 0) {
    g_last_errno = EINVAL;
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop goes on from offset + done until count
    // is reached.
    ssize_t n = ::pread(static_cast<int>(file), p + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      remember_errno();
      return -1;
    }
    // Zero means end of file; the short count returned is how the caller learns of it.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (is_span(file)) return span::write_at(file, offset, buffer, count);
  if (offset < 0) {
    g_last_errno = EINVAL;
    return false;
  }
  auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(static_cast<int>(file), p + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      remember_errno();
      return false;
    }
    // A write that makes no progress would loop for ever, so it is reported as a full disk.
    if (n == 0) {
      g_last_errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

FileHandle create_new_file(const std::string& path) {
  // O_EXCL makes the existence test and the creation one step, and it also refuses a symbolic link
  // at path.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    remember_errno();
    return kNoFile;
  }
  // On failure the file just created is removed again, so the failed call leaves no empty file
  // behind.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    remember_errno();
    ::close(fd);
    ::unlink(path.c_str());
    return kNoFile;
  }
  return fd;
}

bool rename_file(const std::string& from, const std::string& to, bool replace) {
  if (!replace) {
    // A hard link fails when `to` exists, so nothing can slip in between a test and the rename.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno == EEXIST) {
      remember_errno();
      return false;
    }
    // link can also fail for other reasons, such as a file system without hard links. Then `to` is
    // looked up directly and the plain rename below does the work.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      g_last_errno = EEXIST;
      return false;
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    remember_errno();
    return false;
  }
  return true;
}

bool remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    remember_errno();
    return false;
  }
  return true;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string last_error_text() { return std::strerror(g_last_errno); }

}  // namespace plat
