#pragma once

#include <QString>

// Who writes the data folder (the note file and everything beside it). The single instance decides
// who receives requests; while an update or a move hands over to a new process, the old one still
// holds the folder and keeps saving what the user types until it ends, and the new one reads the
// notes only after that. The lock is the kernel's (flock on the folder), so a process that dies by
// any means lets go of it.
class DataFolderLock {
public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Waits up to `timeoutMs` for the folder (made when missing). False when another process still
    // held it then, or the folder could not be opened or locked at all.
    bool acquire(const QString& folder, int timeoutMs);
    void release();

private:
    int fd_ = -1;
};
