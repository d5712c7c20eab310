// The common error report. Every routine of the program runs its statements
// as numbered steps; a step that fails shows the report and the routine
// carries on with the next step.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>

#include "mellix/com.h"

namespace lyrabox {

// A run-time error with the program's own number and text.
struct RunTimeError : std::exception {
    RunTimeError(int32_t n, QString d) : number(n), description(std::move(d)) {}
    const char* what() const noexcept override { return "lyrabox run-time error"; }
    int32_t number;
    QString description;
};

// Stable numbers for the failures the program itself detects.
constexpr int32_t kErrOutOfMemory = 7;
constexpr int32_t kErrInternal = 51;
constexpr int32_t kErrObjectNotSet = 91;

// Throws a RunTimeError for a failed result code of a component call: the
// number is the result code itself (as a signed 32-bit value) except for the
// library's own run-time errors, which carry their number in the low word.
void Check(mellix::HRESULT hr);
RunTimeError ErrorFromResult(mellix::HRESULT hr);

// Number and description of the exception being handled.
RunTimeError CurrentError();

// The five lines of the report.
QStringList ErrorReportLines(const QString& module, const QString& routine, int line,
                             const RunTimeError& error);
// Shows the report: caption "Application Error", exclamation icon, OK.
void ShowErrorReport(const QString& module, const QString& routine, int line, const RunTimeError& error);

// One guarded routine. Step(100, ...), Step(102, ...) in the order of its
// statements; a failure inside a step is reported with that step's number.
class Routine {
public:
    Routine(const char* module, const char* name) : module_(module), name_(name) {}

    template <class F>
    bool Step(int line, F&& statement) {
        try {
            statement();
            return true;
        } catch (...) {
            ShowErrorReport(QString::fromLatin1(module_), QString::fromLatin1(name_), line, CurrentError());
            return false;
        }
    }

private:
    const char* module_;
    const char* name_;
};

}  // namespace lyrabox
