// The crash handlers of ErrorLog. The signal path runs while the process may be in any state, so it
// uses only async-signal-safe calls on buffers prepared at installation: no allocation, no locale, no
// Qt, no stdio.
#include "core/app_paths.h"
#include "core/error_log.h"

#include <QFile>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS};

char gMarkerPath[4096];
char gMarkerTempPath[4096];
// "\tv2.0.1 pid 4242": the crash is this program's, and no other's.
char gProgramMark[128];
bool gPathsReady = false;
volatile sig_atomic_t gHandling = 0;
// A stack overflow leaves no stack for the handler; it runs on this one instead.
alignas(16) char gAlternateStack[64 * 1024];

struct Buffer {
    char bytes[320];
    size_t size = 0;

    void put(const char* text) {
        while (*text && size < sizeof bytes)
            bytes[size++] = *text++;
    }
    void putNumber(unsigned long value, int minDigits) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0 && size < sizeof bytes)
            bytes[size++] = digits[--n];
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian); gmtime is not async-signal-safe.
void civilFromDays(long days, long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = long(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

void writeSignalMarker(int signalNumber) {
    if (!gPathsReady) return;
    const long now = long(time(nullptr));
    const long days = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    const long secondsOfDay = now - days * 86400;
    long year;
    unsigned month, day;
    civilFromDays(days, year, month, day);

    Buffer b;
    b.putNumber(unsigned(year), 4);
    b.put("-");
    b.putNumber(month, 2);
    b.put("-");
    b.putNumber(day, 2);
    b.put("T");
    b.putNumber(unsigned(secondsOfDay / 3600), 2);
    b.put(":");
    b.putNumber(unsigned(secondsOfDay / 60 % 60), 2);
    b.put(":");
    b.putNumber(unsigned(secondsOfDay % 60), 2);
    b.put("Z\t신호 ");
    b.putNumber(unsigned(signalNumber), 1);
    b.put(gProgramMark);

    const int fd = open(gMarkerTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t written = 0;
    while (written < b.size) {
        const ssize_t n = write(fd, b.bytes + written, b.size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    close(fd);
    if (written == b.size)
        rename(gMarkerTempPath, gMarkerPath);
    else
        unlink(gMarkerTempPath);
}

void restoreDefault(int signalNumber) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signalNumber, &dfl, nullptr);
}

extern "C" void onFatalSignal(int signalNumber) {
    // A second fault inside the handler skips the marker and just dies.
    if (!gHandling) {
        gHandling = 1;
        writeSignalMarker(signalNumber);
    }
    restoreDefault(signalNumber);
    raise(signalNumber);
}

QString currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return QStringLiteral("std::terminate");
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

[[noreturn]] void onTerminate() {
    QString what;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    ErrorLog::markCrash(ErrorLog::exceptionReason(currentExceptionTypeName(), what));
    // abort() raises SIGABRT, whose handler would replace the exception's words with "신호 6".
    restoreDefault(SIGABRT);
    std::abort();
}

bool copyPath(char (&target)[4096], const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() + 1 > qsizetype(sizeof target)) return false;
    std::memcpy(target, bytes.constData(), size_t(bytes.size()) + 1);
    return true;
}

} // namespace

namespace ErrorLog {

void installCrashHandlers() {
    AppPaths::makePrivateFolder(AppPaths::appDataDir());
    const QString marker = AppPaths::crashMarkerPath();
    gPathsReady = copyPath(gMarkerPath, marker) && copyPath(gMarkerTempPath, marker + ".tmp");
    const QByteArray program = ('\t' + programMark()).toUtf8().left(sizeof gProgramMark - 1);
    std::memcpy(gProgramMark, program.constData(), size_t(program.size()));
    gProgramMark[program.size()] = '\0';

    std::set_terminate(onTerminate);

    stack_t alternate;
    std::memset(&alternate, 0, sizeof alternate);
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    sigaltstack(&alternate, nullptr);

    for (const int signalNumber : kFatalSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        // NODEFER: the re-raise inside the handler is delivered at once, with the default action.
        action.sa_flags = SA_NODEFER | SA_ONSTACK;
        sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace ErrorLog
