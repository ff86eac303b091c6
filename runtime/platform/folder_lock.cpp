#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Held {
    dev_t dev;
    ino_t ino;
    int fd;
};
// The locks of this process, kept open until it ends: closing any
// descriptor of a lock file would drop the lock.
std::vector<Held> &held() {
    static std::vector<Held> *locks = new std::vector<Held>;
    return *locks;
}

void set_why(char *why, size_t cap, const std::string &path, int e) {
    if (why && cap) std::snprintf(why, cap, "cannot open %s: %s", path.c_str(), std::strerror(e));
}

} // namespace

extern "C" PsxFolderLock psx_folder_lock(const char *dir, long *holder, char *why, size_t why_cap) {
    const std::string path = std::string(dir && dir[0] ? dir : ".") + "/" + PSX_FOLDER_LOCK_NAME;
    // Never through a link: the lock is the folder's own file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        set_why(why, why_cap, path, errno);
        return PSX_FOLDER_UNLOCKABLE;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        set_why(why, why_cap, path, errno);
        ::close(fd);
        return PSX_FOLDER_UNLOCKABLE;
    }
    for (const Held &h : held())
        if (h.dev == st.st_dev && h.ino == st.st_ino) {
            // Already ours. This descriptor stays open too: closing any
            // descriptor of the file would drop the lock.
            held().push_back({st.st_dev, st.st_ino, fd});
            return PSX_FOLDER_LOCKED;
        }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        const int e = errno;
        if (e == EACCES || e == EAGAIN) {
            struct flock who {};
            who.l_type = F_WRLCK;
            who.l_whence = SEEK_SET;
            long pid = 0;
            if (::fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK) pid = static_cast<long>(who.l_pid);
            ::close(fd);
            if (holder) *holder = pid;
            return PSX_FOLDER_HELD;
        }
        // A file system without record locks: nothing to hold.
        set_why(why, why_cap, path, e);
        ::close(fd);
        return PSX_FOLDER_UNLOCKABLE;
    }
    // The holder's id in the file, for a person looking at the folder.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) == 0 && n > 0) {
        const ssize_t w = ::pwrite(fd, text, static_cast<size_t>(n), 0);
        (void)w;
    }
    held().push_back({st.st_dev, st.st_ino, fd});
    return PSX_FOLDER_LOCKED;
}
