// Paths are checked up front; files are written to temporaries, then renamed into place
// together. A registry of the temporaries and the folders made lets a signal remove
// them. The signals are taken by a thread of their own (sigwait), not by a handler: a
// handler runs beside the other threads, which could create a temporary after it
// removed the registered ones. Creating a registered path, and the renames of a commit,
// hold the registry's lock, which the signal thread takes before it removes anything.

#include <vemra/io/output_files.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <vemra/io/errors.h>
#include <vemra/io/soup.h>

namespace vemra::io {
namespace {

namespace fs = std::filesystem;

// What a signal must remove: temporary files, and the folders made for them (removed
// after the files, the last made first).
struct Registry {
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<std::string> folders;  // the last made last
};

// Never destroyed: a signal may come while the program's statics are torn down.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

void unregister(std::vector<std::string>& paths, const std::string& path) {
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

sigset_t removal_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Waits for SIGINT or SIGTERM, removes what is registered, then dies of the signal. The
// lock is never given back: no thread creates or renames anything after the removal.
void remove_registered_and_die() {
  const sigset_t signals = removal_signals();
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  auto& paths = registry();
  paths.mutex.lock();
  for (const auto& file : paths.files) ::unlink(file.c_str());
  for (auto folder = paths.folders.rbegin(); folder != paths.folders.rend(); ++folder) {
    ::rmdir(folder->c_str());
  }
  ::signal(signal_number, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  ::raise(signal_number);
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw InputError{path + ": " + why};
}

std::string error_text() { return std::strerror(errno); }

}  // namespace

void OutputFiles::remove_temporaries_on_signals() {
  // Blocked here, before any other thread starts, so that every thread inherits the mask
  // and only the waiting thread takes them.
  const sigset_t signals = removal_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread{remove_registered_and_die}.detach();
}

OutputFiles::OutputFiles(std::vector<std::string> paths, const std::string& input) {
  try {
    for (const auto& path : paths) plan(path, input);
  } catch (...) {
    remove_created_folders();
    throw;
  }
}

void OutputFiles::plan(const std::string& path, const std::string& input) {
  if (path.empty()) refuse("-o", "an empty path");
  std::error_code error;
  // A symbolic link is written through: its target, existing or not, is what gets
  // written.
  fs::path link = fs::absolute(path, error);
  for (int depth = 0; fs::is_symlink(fs::symlink_status(link, error)); ++depth) {
    if (depth == 40) refuse(path, "too many levels of symbolic links");
    link = link.parent_path() / fs::read_symlink(link, error);
  }
  const fs::path target = fs::weakly_canonical(link, error);
  if (error) refuse(path, "cannot resolve the path (" + error.message() + ")");
  const auto status = fs::status(target, error);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) refuse(path, "is a directory, not a file");
    if (!fs::is_regular_file(status)) refuse(path, "is not a regular file");
  }
  if (!input.empty() && fs::exists(input, error) &&
      fs::equivalent(target, input, error)) {
    refuse(path, "is the input file");
  }
  for (const auto& file : files_) {
    if (file.target == target.string()) refuse(path, "is written twice");
  }
  // Its folder is made now (and removed again on failure), so that a path that cannot be
  // written fails before the long work.
  std::vector<fs::path> missing;
  fs::path folder = target.parent_path();
  for (; !folder.empty() && !fs::exists(folder, error); folder = folder.parent_path()) {
    missing.push_back(folder);
  }
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    refuse(path, folder.string() + " is not a folder");
  }
  for (auto missing_folder = missing.rbegin(); missing_folder != missing.rend();
       ++missing_folder) {
    auto& paths = registry();
    const std::lock_guard lock{paths.mutex};
    if (::mkdir(missing_folder->c_str(), 0777) != 0) {
      refuse(path, "cannot create the folder " + missing_folder->string() + " (" +
                       error_text() + ")");
    }
    created_folders_.push_back(missing_folder->string());
    paths.folders.push_back(created_folders_.back());
  }
  if (::access(target.parent_path().c_str(), W_OK | X_OK) != 0) {
    refuse(path, "cannot write in " + target.parent_path().string() + " (" +
                     error_text() + ")");
  }
  files_.push_back({path, target.string(), {}});
}

void OutputFiles::remove_created_folders() {
  auto& paths = registry();
  const std::lock_guard lock{paths.mutex};
  for (auto folder = created_folders_.rbegin(); folder != created_folders_.rend();
       ++folder) {
    ::rmdir(folder->c_str());
    unregister(paths.folders, *folder);
  }
  created_folders_.clear();
}

OutputFiles::~OutputFiles() {
  if (committed_) return;
  {
    auto& paths = registry();
    const std::lock_guard lock{paths.mutex};
    for (const auto& file : files_) {
      if (file.temporary.empty()) continue;
      std::remove(file.temporary.c_str());
      unregister(paths.files, file.temporary);
    }
  }
  remove_created_folders();
}

void OutputFiles::write(std::size_t index,
                        const std::function<void(TextWriter&)>& write) {
  auto& file = files_.at(index);
  // Unique in the process too: two threads may write the same path at once.
  static std::atomic<std::uint64_t> next_temporary{0};
  file.temporary = file.target + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(next_temporary.fetch_add(1));
  std::FILE* out = nullptr;
  {
    // Created and registered as one step: a signal between the two would miss it.
    auto& paths = registry();
    const std::lock_guard lock{paths.mutex};
    out = std::fopen(file.temporary.c_str(), "wb");
    if (out) paths.files.push_back(file.temporary);
  }
  if (!out) refuse(file.path, "cannot write (" + error_text() + ")");
  bool failed = false;
  try {
    TextWriter writer{out};
    write(writer);
    writer.flush();
    failed = writer.failed();
  } catch (...) {
    std::fclose(out);
    throw;
  }
  const int saved = errno;
  const bool closed = std::fclose(out) == 0;
  if (failed || !closed) {
    errno = failed ? saved : errno;
    refuse(file.path, "cannot write (" + error_text() + ")");
  }
}

void OutputFiles::commit() {
  // A signal in the middle of the renames would leave new files beside old ones: it
  // waits for the lock until all are in place (or all put back), then ends the program.
  auto& paths = registry();
  const std::lock_guard lock{paths.mutex};
  // What each rename replaced is kept aside until all are in place.
  std::vector<std::string> kept(files_.size());
  const std::string suffix = ".old-" + std::to_string(::getpid());
  std::size_t done = 0;
  // Files before `done` are in place; the one at `done` may have had its old one moved.
  const auto put_back = [&] {
    for (std::size_t i = 0; i <= done && i < files_.size(); ++i) {
      if (i < done && !files_[i].temporary.empty()) std::remove(files_[i].target.c_str());
      if (!kept[i].empty()) std::rename(kept[i].c_str(), files_[i].target.c_str());
    }
  };
  for (; done < files_.size(); ++done) {
    auto& file = files_[done];
    if (file.temporary.empty()) continue;
    if (::access(file.target.c_str(), F_OK) == 0) {
      // The new file takes the mode of the one it replaces (0600, 0444, ...).
      struct stat old_status {};
      if (::stat(file.target.c_str(), &old_status) == 0) {
        ::chmod(file.temporary.c_str(), old_status.st_mode & 07777);
      }
      kept[done] = file.target + suffix;
      if (std::rename(file.target.c_str(), kept[done].c_str()) != 0) {
        kept[done].clear();
        const std::string why = error_text();
        put_back();
        refuse(file.path, "cannot replace (" + why + ")");
      }
    }
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
      const std::string why = error_text();
      put_back();
      refuse(file.path, "cannot write (" + why + ")");
    }
    unregister(paths.files, file.temporary);
  }
  for (const auto& old : kept) {
    if (!old.empty()) std::remove(old.c_str());
  }
  for (const auto& folder : created_folders_) unregister(paths.folders, folder);
  committed_ = true;
}

}  // namespace vemra::io
