#include "core/data_folder_lock.h"

#include "core/app_paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DataFolderLock::~DataFolderLock() {
    release();
}

bool DataFolderLock::acquire(const QString& folder, int timeoutMs) {
    release();
    AppPaths::makePrivateFolder(folder);
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (deadline.hasExpired()) break;
        QThread::msleep(50);
    }
    release();
    return false;
}

void DataFolderLock::release() {
    if (fd_ < 0) return;
    ::close(fd_); // closing the only descriptor lets go of the lock
    fd_ = -1;
}
