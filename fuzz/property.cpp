// The control's property record as a container hands it back: parsed from
// any bytes, every value read under each type, and written out again, which
// must parse to the same record.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "player/anigif/PropertyRecord.hpp"

namespace {

using anigif::PropertyRecord;

constexpr PropertyRecord::Type kTypes[] = {PropertyRecord::kInt16, PropertyRecord::kInt32,
                                           PropertyRecord::kBoolean, PropertyRecord::kBytes,
                                           PropertyRecord::kPicture};
const char* const kNames[] = {"GIF",    "Delay",     "Stretch",      "Loops",   "DelayLoad",
                              "Mirror", "MouseIcon", "MousePointer", "Enabled", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropertyRecord record;
    if (!record.Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))) return 0;
    for (const char* name : kNames)
        for (auto type : kTypes) record.Read(QString::fromLatin1(name), type, QVariant());

    const QByteArray written = record.Serialize();
    PropertyRecord again;
    if (!again.Parse(written) || again.Count() != record.Count() || again.Serialize() != written) {
        std::fprintf(stderr, "a record written out does not read back the same\n");
        std::abort();
    }
    return 0;
}
