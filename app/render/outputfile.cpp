#include "app/render/outputfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "util/signals.h"

// The temporary name: short, so that any name the directory allows for the
// output itself can be written, whatever its length.
static const char TEMPPREFIX[] = ".quarnel-";
constexpr int TEMPRANDOMCHARS = 6;
constexpr int TEMPATTEMPTS = 100;
static const char TEMPCHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Where an unnamed file can still be reached by name, to link it.
static const char OWNFDS[] = "/proc/self/fd";

// The temporary names, as the clean-up sees them: one slot for each file
// pending at the same time. A slot's name is written while it is not armed,
// and the clean-up reads it only armed.
struct PendingName {
    int Dir = -1;
    char Name[NAME_MAX + 1] = {};
    std::atomic<bool> Armed{false};
};
static PendingName pendingNames[PENDINGFILES];
static std::atomic<bool> slotTaken[PENDINGFILES];
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");
// Held while a temporary name comes into being and is armed; the thread
// that cleans up after a fatal signal takes it and never gives it back, so
// that no name is armed after it has looked.
static std::mutex arming;
// The signals that the clean-up runs for: those that were at their default
// action when it was set up.
static sigset_t cleanupSignals;
// The thread that receives them, once it runs.
static pthread_t watcher;
static std::atomic<bool> watching{false};

// The signals that a thread's own fault or write raises on that thread; the
// others, from outside, come to the process.
static const int THREADSIGNALS[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGXFSZ, SIGSYS};

static void RemovePending()
{
    for (PendingName& pending : pendingNames)
        if (pending.Armed.load(std::memory_order_acquire))
            unlinkat(pending.Dir, pending.Name, 0);
}

// Ends the process by sig with its default action, so that the exit status
// is still the signal's.
[[noreturn]] static void DieBy(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
    std::abort();
}

// The handler of the signals that reach a thread of their own. With the
// watcher running, the signal goes on to it and this thread waits for the
// end; without it, as with a single thread, the handler cleans up itself.
extern "C" void OnFatalSignal(int sig)
{
    if (watching.load(std::memory_order_acquire)) {
        pthread_kill(watcher, sig);
        for (;;)
            pause();
    }
    RemovePending();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

static void* Watch(void*)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&cleanupSignals, &sig) != 0)
            continue;
        arming.lock();
        RemovePending();
        DieBy(sig);
    }
}

// Whether sig is still at its default action: a signal the caller ignored
// (nohup, a background job) stays ignored, and a handler someone else
// installed (a sanitizer's) stays in place.
static bool AtDefault(int sig)
{
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

static void Catch(int sig)
{
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_mask = cleanupSignals;
    sigaction(sig, &action, nullptr);
}

bool WatchFatalSignals()
{
    static bool watched = false;
    static std::once_flag installed;
    std::call_once(installed, [] {
        sigemptyset(&cleanupSignals);
        sigset_t outside = OutsideFatalSignals(), blocked;
        sigemptyset(&blocked);
        for (int sig = 1; sig < NSIG; sig++)
            if (sigismember(&outside, sig) == 1 && AtDefault(sig)) {
                sigaddset(&cleanupSignals, sig);
                sigaddset(&blocked, sig);
            }
        for (int sig : THREADSIGNALS)
            if (AtDefault(sig))
                sigaddset(&cleanupSignals, sig);
        // The watcher waits with every signal of the clean-up blocked; every
        // other thread, this one and those it starts, keeps the outside
        // ones blocked. The handler serves the signals of a thread's own,
        // and any thread started before.
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &cleanupSignals, &before);
        watched = pthread_create(&watcher, nullptr, Watch, nullptr) == 0;
        if (watched)
            pthread_detach(watcher);   // it ends with the process
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (watched)
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        watching.store(watched, std::memory_order_release);
        for (int sig = 1; sig < NSIG; sig++)
            if (sigismember(&cleanupSignals, sig) == 1)
                Catch(sig);
    });
    return watched;
}

// Held while a temporary name comes into being and is armed, so that no
// signal's clean-up falls between the two: no signal of the clean-up is
// taken on this thread meanwhile, and the watcher waits for the lock.
class SignalsHeld {
public:
    SignalsHeld()
    {
        pthread_sigmask(SIG_BLOCK, &cleanupSignals, &Before);
        arming.lock();
    }
    ~SignalsHeld()
    {
        arming.unlock();
        pthread_sigmask(SIG_SETMASK, &Before, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t Before;
};

static void Arm(const PendingFile& file, const std::string& name)
{
    PendingName& pending = pendingNames[file.Slot];
    pending.Armed.store(false, std::memory_order_release);
    pending.Dir = file.Dir;
    std::snprintf(pending.Name, sizeof pending.Name, "%s", name.c_str());
    pending.Armed.store(true, std::memory_order_release);
}

static void Disarm(const PendingFile& file)
{
    if (file.Slot >= 0)
        pendingNames[file.Slot].Armed.store(false, std::memory_order_release);
}

// A slot of its own for each pending file; -1 when all are taken.
static int TakeSlot()
{
    for (int slot = 0; slot < PENDINGFILES; slot++) {
        bool free = false;
        if (slotTaken[slot].compare_exchange_strong(free, true))
            return slot;
    }
    return -1;
}

static std::string Reason(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

static std::string TempName()
{
    unsigned char random[TEMPRANDOMCHARS];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only uniqueness matters here, and O_EXCL checks it.
        for (int i = 0; i < TEMPRANDOMCHARS; i++)
            random[i] = static_cast<unsigned char>((getpid() >> (4 * i)) + i * 37);
    }
    std::string name = TEMPPREFIX;
    for (unsigned char r : random)
        name += TEMPCHARS[r % (sizeof TEMPCHARS - 1)];
    return name;
}

// A fresh hidden file in dir, created private to the process and then given
// the usual permissions through the umask.
static int CreateNamed(const PendingFile& file, std::string& name)
{
    for (int attempt = 0; attempt < TEMPATTEMPTS; attempt++) {
        name = TempName();
        SignalsHeld held;
        const int fd = openat(file.Dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Arm(file, name);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return -1;
}

// The kernel answers these when it or the filesystem has no unnamed files.
static bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

static std::string OwnEntry(int fd) { return std::string(OWNFDS) + "/" + std::to_string(fd); }

static bool Reachable(int fd)
{
    struct stat entry, own;
    return stat(OwnEntry(fd).c_str(), &entry) == 0 && fstat(fd, &own) == 0 && entry.st_dev == own.st_dev &&
           entry.st_ino == own.st_ino;
}

bool CreatePending(const std::string& path, PendingFile& file, std::string& error)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string dirPath = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    file = PendingFile{};
    file.Path = path;
    file.Base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A directory that may be written but not read still takes the file; it
    // then cannot be flushed, which only costs the last step's guarantee.
    file.Dir = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file.Dir < 0 && errno == EACCES)
        file.Dir = open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file.Dir < 0) {
        error = Reason("create", path);
        return false;
    }
    // Refused now, not after the whole rendering.
    const long nameMax = fpathconf(file.Dir, _PC_NAME_MAX);
    if (nameMax > 0 && file.Base.size() > static_cast<std::size_t>(nameMax)) {
        errno = ENAMETOOLONG;
        error = Reason("create", path);
        Discard(file);
        return false;
    }
    WatchFatalSignals();
    file.Slot = TakeSlot();
    if (file.Slot < 0) {
        errno = EMFILE;
        error = Reason("create", path);
        Discard(file);
        return false;
    }
    // The unnamed file is linked through its entry in /proc at the end; the
    // named form stands in where the filesystem has no unnamed files or that
    // entry does not lead to it.
    file.Fd = openat(file.Dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    file.Unnamed = file.Fd >= 0 && Reachable(file.Fd);
    if (!file.Unnamed && (file.Fd >= 0 || NoUnnamedFiles(errno))) {
        if (file.Fd >= 0)
            close(file.Fd);
        file.Fd = CreateNamed(file, file.Temp);
    }
    if (file.Fd < 0) {
        error = Reason("create", path);
        Discard(file);
        return false;
    }
    return true;
}

// Renames without replacing, on filesystems with or without the kernel's
// no-replace rename and hard links.
static bool RenameNoReplace(int dir, const char* from, const char* to)
{
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (linkat(dir, from, dir, to, 0) == 0) {
        unlinkat(dir, from, 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(dir, from, dir, to) == 0;
}

// Gives the unnamed file its name. A link cannot replace a file, so for
// overwrite it first gets a fresh temporary name, renamed over the old file.
static bool LinkUnnamed(PendingFile& file, bool overwrite)
{
    const std::string self = OwnEntry(file.Fd);
    if (!overwrite)
        return linkat(AT_FDCWD, self.c_str(), file.Dir, file.Base.c_str(), AT_SYMLINK_FOLLOW) == 0;
    for (int attempt = 0; attempt < TEMPATTEMPTS; attempt++) {
        const std::string temp = TempName();
        {
            SignalsHeld held;
            if (linkat(AT_FDCWD, self.c_str(), file.Dir, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            Arm(file, temp);
        }
        file.Temp = temp;
        return renameat(file.Dir, temp.c_str(), file.Dir, file.Base.c_str()) == 0;
    }
    errno = EEXIST;
    return false;
}

bool Publish(PendingFile& file, bool overwrite, std::string& error)
{
    // Flushed before it gets its name, so that a crash cannot leave a short
    // file under the name.
    if (fsync(file.Fd) != 0) {
        error = Reason("write", file.Path);
        return false;
    }
    const bool moved = file.Unnamed ? LinkUnnamed(file, overwrite)
                       : overwrite  ? renameat(file.Dir, file.Temp.c_str(), file.Dir, file.Base.c_str()) == 0
                                    : RenameNoReplace(file.Dir, file.Temp.c_str(), file.Base.c_str());
    if (!moved) {
        error = errno == EEXIST && !overwrite ? file.Path + " appeared while rendering; use --force to overwrite it"
                                              : Reason("write", file.Path);
        return false;
    }
    Disarm(file);
    file.Temp.clear();
    const bool closed = close(file.Fd) == 0;
    file.Fd = -1;
    // The name itself reaches the disk only with its directory. A directory
    // opened without read access, or a filesystem that keeps no directory
    // data to flush, has nothing more to give.
    const bool named = fsync(file.Dir) == 0 || errno == EBADF || errno == EINVAL;
    if (!closed || !named) {
        error = Reason("write", file.Path);
        unlinkat(file.Dir, file.Base.c_str(), 0);
        Discard(file);
        return false;
    }
    Discard(file);
    return true;
}

void Discard(PendingFile& file)
{
    if (file.Fd >= 0)
        close(file.Fd);
    file.Fd = -1;
    if (!file.Temp.empty())
        unlinkat(file.Dir, file.Temp.c_str(), 0);
    file.Temp.clear();
    Disarm(file);
    if (file.Slot >= 0)
        slotTaken[file.Slot].store(false);
    file.Slot = -1;
    if (file.Dir >= 0)
        close(file.Dir);
    file.Dir = -1;
}
