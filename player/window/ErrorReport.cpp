/*
 * Turns failed component result codes and caught exceptions into RunTimeError values, then formats
 * and shows the five-line report that Routine::Step raises. ErrorFromResult gives the number and
 * text, Check throws it, CurrentError recovers an error from whatever exception is being handled,
 * and ShowErrorReport passes ErrorReportLines to the message box.
 */
#include "player/window/ErrorReport.hpp"

#include <new>

#include "player/window/AppInfo.hpp"
#include "player/window/MessageBox.hpp"

namespace lyrabox {

namespace {

// Gives text for the common result codes; any other code reads "Automation error".
QString ResultText(mellix::HRESULT hr) {
    using namespace mellix;
    switch (hr) {
        case E_NOTIMPL:
            return QStringLiteral("Not implemented");
        case E_NOINTERFACE:
            return QStringLiteral("No such interface supported");
        case E_POINTER:
            return QStringLiteral("Invalid pointer");
        case E_FAIL:
            return QStringLiteral("Unspecified error");
        case E_UNEXPECTED:
            return QStringLiteral("Catastrophic failure");
        case E_OUTOFMEMORY:
            return QStringLiteral("Out of memory");
        case E_INVALIDARG:
            return QStringLiteral("The parameter is incorrect");
        case CLASS_E_CLASSNOTAVAILABLE:
            return QStringLiteral("Class not available");
        case REGDB_E_CLASSNOTREG:
            return QStringLiteral("Class not registered");
        case CONNECT_E_NOCONNECTION:
            return QStringLiteral("No connection");
        case CONNECT_E_CANNOTCONNECT:
            return QStringLiteral("Cannot connect");
        case DISP_E_MEMBERNOTFOUND:
            return QStringLiteral("Member not found");
        case DISP_E_TYPEMISMATCH:
            return QStringLiteral("Type mismatch");
        case DISP_E_EXCEPTION:
            return QStringLiteral("Exception occurred");
        case DISP_E_BADINDEX:
            return QStringLiteral("Invalid index");
        default:
            return QStringLiteral("Automation error");
    }
}

}  // namespace

RunTimeError ErrorFromResult(mellix::HRESULT hr) {
    const auto code = static_cast<uint32_t>(hr);
    // Writes the code as eight upper-case hex digits with leading zeros kept, e.g. 0x800A0035.
    const QString hex =
        QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    // A code whose high word is 800A carries the library's run-time error number in its low word:
    // 0x800A0035 gives number 53 and "Run-time error 53 in the player library (0x800A0035)".
    if ((code & 0xFFFF0000u) == 0x800A0000u) {
        const int32_t number = static_cast<int32_t>(code & 0xFFFFu);
        return {number, QStringLiteral("Run-time error %1 in the player library (%2)").arg(number).arg(hex)};
    }
    // Any other code keeps the result itself as the number, so failure codes, which have the top
    // bit set, give negative numbers.
    return {hr, QStringLiteral("%1 (%2)").arg(ResultText(hr), hex)};
}

void Check(mellix::HRESULT hr) {
    if (mellix::FAILED(hr)) throw ErrorFromResult(hr);
}

// Must run inside a catch handler, because the bare throw rethrows the exception being handled.
// RunTimeError is caught before std::exception, which it derives from, so it keeps its own number
// and text; memory and other exceptions get the program's fixed numbers.
RunTimeError CurrentError() {
    try {
        throw;
    } catch (const RunTimeError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, QStringLiteral("Out of memory")};
    } catch (const std::exception& e) {
        return {kErrInternal, QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(e.what()))};
    } catch (...) {
        return {kErrInternal, QStringLiteral("Internal error")};
    }
}

QStringList ErrorReportLines(const QString& module, const QString& routine, int line,
                             const RunTimeError& error) {
    // The second line is left empty as a gap. The last line names the failing step as
    // program.module.routine, with the step's number as the line.
    return {
        QStringLiteral("Please send the message below to %1. Thank you!").arg(kSupportMail),
        QString(),
        QStringLiteral("%1 Version %2").arg(kAppExeName, VersionText()),
        QStringLiteral("Error: %1, %2").arg(error.number).arg(error.description),
        QStringLiteral("in %1.%2.%3 at line %4").arg(kAppExeName, module, routine).arg(line),
    };
}

void ShowErrorReport(const QString& module, const QString& routine, int line, const RunTimeError& error) {
    MsgBox(ErrorReportLines(module, routine, line, error).join(QLatin1Char('\n')), MsgIcon::Exclamation,
           QStringLiteral("Application Error"));
}

QString VersionText() {
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

}  // namespace lyrabox
