#pragma once

#include <QString>

// What an AppImage file says about itself, read without running it.
namespace AppImageFile {
// An ELF file with the type-2 AppImage mark ("AI" 0x02 at byte 8).
bool isType2(const QString& path);
// The text of the ELF section ".upd_info", trailing NULs dropped; empty when there is none. Its value
// marks which application an image is (packaging/README.md says which value marks this one).
QString updateInfo(const QString& path);
} // namespace AppImageFile

// One installation of a downloaded update, run on a worker thread. It leaves its steps in the error
// log ("설치: ..."). The running program P is replaced only in place (inside an Applications folder,
// writable, the same .upd_info, and a given sha256 matching the very bytes about to be installed),
// by a hidden sibling that is written private, synced, hashed, and only then made executable and
// renamed over P; P itself is kept as another hidden sibling until the new program is seen to run.
// Every other case hands the file to the user in the Downloads folder, not executable, never over
// a file of theirs.
struct UpdateInstallRequest {
    QString file;         // the downloaded, verified file (a temporary file; it is moved or removed)
    QString digest;       // its SHA-256, lower-case hexadecimal, computed as it arrived
    QString version;      // as the manifest announced it (already checked to be a plain version)
    QString sha256;       // as the manifest gave it; may be empty
    QString serverName;   // the last segment of the download address
    QString appImage;     // APPIMAGE as the process found it; empty when not run from an AppImage
    QString downloadsDir; // empty when the desktop names none
    QString tempDir;
    QString architecture; // for the default hand-off name
};

struct UpdateInstallOutcome {
    enum class End {
        relaunch,   // P holds the new program: start it
        handOff,    // an image that may not replace P, placed for the user
        notAnImage, // the file is no AppImage, placed for the user
    };
    End end = End::handOff;
    QString program;          // relaunch: P
    QString previous;         // relaunch: the program P held before, to put back if the new one fails
    QString placedPath;       // hand-offs: where the file is now
    bool placed = false;      // it was moved or copied under its hand-off name
    bool inDownloads = false; // ...in the Downloads folder
};

UpdateInstallOutcome installUpdate(const UpdateInstallRequest& request);
