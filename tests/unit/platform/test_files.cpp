// File handles: exclusive open (within this process and against another one),
// 64-bit positions, stamps, flushing and closing, and what is not a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_io.h"
#include "temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Handed to posix_spawn below, so the probe runs with this test's own environment; POSIX leaves
// the declaration to the program.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

using platform_test::from_utf8;
using platform_test::utf8;

class Files : public platform_test::TempFolderTest {
 protected:
  Files() : TempFolderTest("platform-test-") {}
  // Tests that pass no bytes rely on these ten digits: a two-byte write at offset 3 must later
  // read back as 012zz56789.
  std::string make(const std::string& name, const std::string& bytes = "0123456789") const {
    return TempFolderTest::make(name, bytes);
  }
};

// Where the test program itself lies: the probe is built beside it.
fs::path own_folder() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  // The call returns the number of characters copied, without the terminator, so the resize cuts
  // the buffer down to the path itself.
  buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
  return fs::path(buf).parent_path();
#else
  // The kernel's link to the running program, so the answer does not depend on the current folder
  // or on how the test was started.
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

// Runs the probe in a process of its own; its exit status (0 opened, 3 refused), or -1.
int probe(const char* mode, const std::string& file) {
#ifdef _WIN32
  const fs::path exe = own_folder() / "platform_open_probe.exe";
  // The program's name comes first because the probe sees it as its argument zero; the quotes keep
  // paths with spaces in one piece.
  std::wstring line = L"\"" + exe.wstring() + L"\" " + fs::path(mode).wstring() + L" \"" + from_utf8(file).wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. Handle inheritance is off: a handle the test holds must not reach the probe.
  if (!CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  // The exit code is final only once the process has ended; asked earlier, the system would answer
  // that it is still active.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
#else
  const std::string exe = (own_folder() / "platform_open_probe").string();
  // posix_spawn wants pointers to non-const characters and a null pointer at the end; the strings
  // behind them outlive the call.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(mode), const_cast<char*>(file.c_str()),
                             nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Waiting also reaps the child. A probe ended by a signal has no exit status, so it counts as -1
  // and matches neither 0 nor 3.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

}  // namespace

TEST_F(Files, SecondOpenIsRefusedInThisProcessAndInAnother) {
  const std::string file = make("held.bin");
  // Access of the handle already held, then access asked for by the second open. Two readers are
  // in the table too, so even shared reading must be refused.
  struct Case {
    plat::Access first, second;
  } cases[] = {{plat::Access::Read, plat::Access::Read},
               {plat::Access::Read, plat::Access::ReadWrite},
               {plat::Access::ReadWrite, plat::Access::Read}};
  for (const Case& c : cases) {
    const bool second_writes = c.second == plat::Access::ReadWrite;
    SCOPED_TRACE(std::string(c.first == plat::Access::Read ? "read" : "write") + " held, " +
                 (second_writes ? "write" : "read") + " asked");
    plat::FileHandle held = plat::open_exclusive(file, c.first);
    ASSERT_NE(held, plat::kNoFile);
    plat::FileHandle again = plat::open_exclusive(file, c.second);
    EXPECT_EQ(again, plat::kNoFile);
    EXPECT_FALSE(plat::last_error_text().empty());
    // Asked while the handle is still held, so a refusal here shows that the lock reaches beyond
    // this process.
    EXPECT_EQ(probe(second_writes ? "write" : "read", file), 3) << "another process";
    EXPECT_TRUE(plat::close_file(held));
    // Closing resets the caller's variable, which is what lets a handle be closed twice.
    EXPECT_EQ(held, plat::kNoFile);
    // The probe must run before the file is opened again here, or this process's own new handle
    // would refuse it.
    EXPECT_EQ(probe(second_writes ? "write" : "read", file), 0) << "free again once closed";
    again = plat::open_exclusive(file, c.second);
    EXPECT_NE(again, plat::kNoFile);
    plat::close_file(again);
  }
}

TEST_F(Files, PositionsPastFourGibibytesOnASparseFile) {
  const std::string file = make("sparse.bin", "head");
  plat::FileHandle f = plat::open_exclusive(file, plat::Access::ReadWrite);
  ASSERT_NE(f, plat::kNoFile);
  const std::int64_t four = std::int64_t{1} << 32;
  // 5 GiB and 7 bytes, or 5,368,709,127: a position cut to 32 bits would land at 1 GiB and 7
  // instead.
  const std::int64_t beyond = (std::int64_t{5} << 30) + 7;
  ASSERT_TRUE(plat::write_at(f, four - 2, "ABCD", 4)) << plat::last_error_text();  // across the 32-bit edge
  ASSERT_TRUE(plat::write_at(f, beyond, "xyz", 3)) << plat::last_error_text();
  EXPECT_EQ(plat::file_size(f), beyond + 3);

  char got[8] = {};
  EXPECT_EQ(plat::read_at(f, four - 2, got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "ABCD");
  // Eight bytes are asked for from one before the last write, but only four are left: a zero from
  // the hole, then xyz.
  EXPECT_EQ(plat::read_at(f, beyond - 1, got, 8), 4) << "short only at the end of the file";
  EXPECT_EQ(std::string(got, 4), std::string("\0xyz", 4));
  EXPECT_EQ(plat::read_at(f, 1, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "ead");

  // The buffer of 16 bytes is far smaller than the distance between the two seeks, so the second
  // one, backwards, can't be served from what was read before.
  plat::BufferedReader in(f, 16);
  in.seek(beyond - 2);
  EXPECT_EQ(in.read(got, 5), 5u);
  EXPECT_EQ(std::string(got, 5), std::string("\0\0xyz", 5));
  EXPECT_EQ(in.position(), beyond + 3);
  in.seek(four - 2);
  // From two bytes before 4 GiB the skip passes A and B and stops exactly on the edge, so the next
  // read gives CD.
  EXPECT_EQ(in.skip(2), 2);
  EXPECT_EQ(in.read(got, 2), 2u);
  EXPECT_EQ(std::string(got, 2), "CD");

  EXPECT_EQ(plat::read_at(f, -1, got, 1), -1);
  EXPECT_FALSE(plat::write_at(f, -1, "x", 1));
  plat::close_file(f);
  // Measured by name after closing: the refused write at -1 has left the length as it was.
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(from_utf8(file))), beyond + 3);
}

TEST_F(Files, StampChangesWithSizeAndLastWrite) {
  const std::string file = make("stamp.bin", "abcdef");
  plat::FileHandle f = plat::open_exclusive(file, plat::Access::ReadWrite);
  ASSERT_NE(f, plat::kNoFile);
  // In order: untouched, read again at once, after one byte more, and after a change of time
  // alone.
  plat::FileStamp first, again, longer, later;
  ASSERT_TRUE(plat::file_stamp(f, first));
  ASSERT_TRUE(plat::file_stamp(f, again));
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size, 6);

  ASSERT_TRUE(plat::write_at(f, 6, "g", 1));
  ASSERT_TRUE(plat::file_stamp(f, longer));
  EXPECT_EQ(longer.size, 7);
  EXPECT_NE(longer, first);
  // Closed first, so that the time below is set by name with no exclusive handle in the way.
  plat::close_file(f);

  // Same size, written later: only the time tells them apart.
  fs::last_write_time(from_utf8(file), fs::last_write_time(from_utf8(file)) + std::chrono::hours(1));
  f = plat::open_exclusive(file, plat::Access::Read);
  ASSERT_NE(f, plat::kNoFile);
  ASSERT_TRUE(plat::file_stamp(f, later));
  EXPECT_EQ(later.size, 7);
  EXPECT_NE(later, longer);
  EXPECT_GT(later.written, longer.written);
  plat::close_file(f);

  plat::FileStamp none;
  EXPECT_FALSE(plat::file_stamp(plat::kNoFile, none));
  // A failed call must leave the stamp equal to a fresh one, not half filled.
  EXPECT_EQ(none, plat::FileStamp{});
}

TEST_F(Files, IdentityFollowsTheFileNotItsName) {
  const std::string file = make("one.bin"), other = make("other.bin");
  fs::create_hard_link(from_utf8(file), dir_ / "link.bin");
  // Opens, asks and closes within one call, so the exclusive handle is gone before the next name
  // is opened. It uses EXPECT because ASSERT can't return from a lambda that yields a value.
  auto id_of = [](const std::string& p) {
    plat::FileId id;
    plat::FileHandle f = plat::open_exclusive(p, plat::Access::Read);
    EXPECT_NE(f, plat::kNoFile) << p;
    EXPECT_TRUE(plat::file_id(f, id)) << p;
    plat::close_file(f);
    return id;
  };
  EXPECT_EQ(id_of(file), id_of(path("link.bin")));
  EXPECT_NE(id_of(file), id_of(other));

  plat::FileId none;
  EXPECT_FALSE(plat::file_id(plat::kNoFile, none));
  EXPECT_EQ(none, plat::FileId{});
}

TEST_F(Files, FlushAndCloseReportTheirResult) {
  const std::string file = make("flush.bin");
  plat::FileHandle f = plat::open_exclusive(file, plat::Access::ReadWrite);
  ASSERT_NE(f, plat::kNoFile);
  ASSERT_TRUE(plat::write_at(f, 3, "zz", 2));
  EXPECT_TRUE(plat::flush_file(f)) << plat::last_error_text();
  EXPECT_TRUE(plat::close_file(f));
  // The first close has already set f to kNoFile, so this one closes nothing and still reports
  // success.
  EXPECT_TRUE(plat::close_file(f)) << "closing twice is harmless";
  EXPECT_FALSE(plat::flush_file(plat::kNoFile));
  std::ifstream in(from_utf8(file), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "012zz56789");
}

TEST_F(Files, OnlyExistingRegularFilesAreOpened) {
  fs::create_directory(dir_ / "folder.bin");
  std::vector<std::pair<std::string, std::string>> refused = {
      {"a folder", path("folder.bin")},
      {"a missing file", path("missing.bin")},
#ifdef _WIN32
      {"the null device", "NUL"},
#else
      {"the null device", "/dev/null"},
      {"a named pipe with no writer", path("pipe")},
#endif
  };
#ifdef _WIN32
  // The process id keeps test programs running side by side from using the same pipe name.
  const std::wstring pipe_name = L"\\\\.\\pipe\\platform-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  refused.push_back({"a named pipe", utf8(fs::path(pipe_name))});
#else
  // Opening a pipe for reading normally waits for a writer. None ever comes here, so an open that
  // waited would hang the test.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
#endif
  for (const auto& [what, name] : refused) {
    for (plat::Access access : {plat::Access::Read, plat::Access::ReadWrite}) {
      SCOPED_TRACE(what + (access == plat::Access::Read ? " for reading" : " for writing"));
      plat::FileHandle f = plat::open_exclusive(name, access);
      EXPECT_EQ(f, plat::kNoFile);
      plat::close_file(f);
      // Read after close_file on purpose: closing a handle that was never opened must not wipe the
      // reason for the refusal.
      EXPECT_FALSE(plat::last_error_text().empty());
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.bin")) << "never created";
#ifdef _WIN32
  // The server end has to stay open through the loop, since the pipe's name exists only as long as
  // a handle to it does.
  CloseHandle(server);
#endif
}

TEST_F(Files, NamesInAnyScriptOpen) {
  // Astral characters need surrogate pairs on Windows.
  for (const std::string name : {"łatka żółć.bin", "日本語.bin", "𝄞 music 😀.bin", "Ωmega ñ.bin"}) {
    SCOPED_TRACE(name);
    const std::string file = make(name, "xyz");
    plat::FileHandle f = plat::open_exclusive(file, plat::Access::ReadWrite);
    ASSERT_NE(f, plat::kNoFile) << plat::last_error_text();
    // The three bytes written by make show that the name led to the right file and not to another
    // one.
    EXPECT_EQ(plat::file_size(f), 3);
    plat::close_file(f);
  }
}
