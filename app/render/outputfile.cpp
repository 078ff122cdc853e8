#include "app/render/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

// The one temporary file, as the signal handler sees it.
static char pendingPath[PATH_MAX];
static volatile std::sig_atomic_t pendingArmed = 0;

static const int CLEANUPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndDie(int sig)
{
    if (pendingArmed)
        unlink(pendingPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

static void Arm(const std::string& temp)
{
    std::snprintf(pendingPath, sizeof pendingPath, "%s", temp.c_str());
    pendingArmed = 1;
    for (int sig : CLEANUPSIGNALS) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

static void Disarm() { pendingArmed = 0; }

static std::string Reason(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

bool CreatePending(const std::string& path, PendingFile& file, std::string& error)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    if (temp.size() >= sizeof pendingPath) {
        errno = ENAMETOOLONG;
        error = Reason("create", path);
        return false;
    }
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = Reason("create", path);
        return false;
    }
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file = {path, temp, fd};
    Arm(temp);
    return true;
}

// Renames without replacing, on filesystems with or without the kernel's
// no-replace rename and hard links.
static bool RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from, to) == 0;
}

bool Publish(PendingFile& file, bool overwrite, std::string& error)
{
    // Flushed before the rename, so that a crash cannot leave an empty file under the name.
    const bool synced = fsync(file.Fd) == 0;
    const int syncErrno = errno;
    const bool closed = close(file.Fd) == 0;
    file.Fd = -1;
    if (!synced || !closed) {
        if (!synced)
            errno = syncErrno;
        error = Reason("write", file.Path);
        return false;
    }
    const bool moved = overwrite ? std::rename(file.Temp.c_str(), file.Path.c_str()) == 0
                                 : RenameNoReplace(file.Temp.c_str(), file.Path.c_str());
    if (!moved) {
        error = errno == EEXIST ? file.Path + " appeared while rendering; use --force to overwrite it"
                                : Reason("write", file.Path);
        return false;
    }
    Disarm();
    file.Temp.clear();
    return true;
}

void Discard(PendingFile& file)
{
    if (file.Fd >= 0)
        close(file.Fd);
    file.Fd = -1;
    if (!file.Temp.empty())
        unlink(file.Temp.c_str());
    file.Temp.clear();
    Disarm();
}
