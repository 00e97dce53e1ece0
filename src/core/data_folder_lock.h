#pragma once

#include <QString>
#include <QStringList>

// Who writes the data folder (the note file and everything beside it): one process at a time. The
// single instance decides who receives requests; while an update or a move hands over to a new
// process, the old one still holds the folder and keeps saving what the user types until it ends, and
// the new one reads the notes only after that. The lock is the kernel's (flock on the folder), so a
// process that dies by any means lets go of it. A holder that is handing over says so in the folder
// ("writer-leaving"); a holder that does not is another running copy (another login's, one started
// under another runtime folder), and a launch that finds it says so at once instead of waiting.
class DataFolderLock {
public:
    enum class Outcome {
        held,          // this process writes the folder
        heldByRunning, // another live process writes it and is not handing over
        heldByLeaving, // the process handing over did not end within the time allowed
        failed,        // the folder could not be opened or locked at all
    };

    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Takes the folder (made when missing): waits up to `leavingWaitMs` for a holder that is handing
    // over to end, and only a moment for one that is not (it may be ending its quit).
    Outcome acquire(const QString& folder, int leavingWaitMs);
    void release();
    // This process hands the folder over (it has let go of the single instance): a launch that finds
    // it held waits for it to end. Taken back when the hand-over is given up.
    void markLeaving();
    void markStaying();

    // The first of the folder and `files` in it that belongs to another user (so this process must
    // write nothing there: root with a user's folders would leave files the user cannot write); for
    // a folder not made yet, the nearest folder above it that exists, unless anyone may make files
    // in it (a /tmp). Empty when everything is this user's.
    static QString belongingToAnother(const QString& folder, const QStringList& files);

private:
    int fd_ = -1;
    QString folder_;
};
