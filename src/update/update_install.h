#pragma once

#include <QString>
#include <optional>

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
// by a hidden sibling that is written private, synced, hashed, and only then made executable. P stays
// as it is: the sibling is started first and takes P's name only once it has taken over
// (putStagedInPlace), and P's program is then kept until the new one has proved itself
// (update_trial.h, whose record names every file made here). Every other case hands the file to the
// user in the Downloads folder (the home folder when that will not take it), not executable, never
// over a file of theirs.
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
    QString trialPath;    // the update's record (update_trial.h); empty: none is kept
};

struct UpdateInstallOutcome {
    enum class End {
        relaunch,   // the new program waits beside P as `staged`: start it
        handOff,    // an image that may not replace P, placed for the user
        notAnImage, // the file is no AppImage, placed for the user
    };
    End end = End::handOff;
    QString program;          // relaunch: P
    QString staged;           // relaunch: the verified new program beside P
    QString previous;         // relaunch: where P's program is kept once the new one takes its name
    QString placedPath;       // hand-offs: where the file is now (empty when it was not placed)
    bool placed = false;      // it was moved or copied under its hand-off name
    bool inDownloads = false; // ...in the Downloads folder (else the home folder)
    QString problem;          // not placed: why (the file is gone then)
};

UpdateInstallOutcome installUpdate(const UpdateInstallRequest& request);

// Gives the staged program P's name, keeping P's program as `previous` (a second name of the same
// file, or a copy). The problem in words when P could not be replaced; P is then as it was.
std::optional<QString> putStagedInPlace(const QString& staged, const QString& program,
                                        const QString& previous);
