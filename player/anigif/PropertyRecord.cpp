/*
 * Keeps named, typed property values and stores them as a little-endian record: a four-character
 * magic, a version, an entry count, then per entry a length-prefixed UTF-8 name, a type byte, a
 * 32-bit value size and the value bytes. Write appends entries in memory in call order, Serialize
 * emits them, Parse rebuilds them from bytes, and Read finds a value by case-insensitive name.
 */
#include "player/anigif/PropertyRecord.hpp"

#include <QDataStream>
#include <QIODevice>

#include "player/anigif/AniGifBounds.hpp"

namespace anigif {

namespace {
constexpr char kMagic[4] = {'L', 'B', 'X', 'P'};
constexpr quint32 kMaxValue = kMaxPropertyValueBytes;
// A name is stored behind a one-byte length.
constexpr qsizetype kMaxNameBytes = 255;

// The name's UTF-8, cut at a character's start so that it fits its length
// byte: a name read with damaged bytes grows when they become U+FFFD.
QByteArray StoredName(const QString& name) {
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= kMaxNameBytes) return bytes;
    qsizetype end = kMaxNameBytes;
    while (end > 0 && (static_cast<uchar>(bytes[end]) & 0xC0) == 0x80) --end;
    return bytes.left(end);
}
}  // namespace

// Integers become 2 or 4 little-endian bytes, a boolean one byte, bytes and pictures their raw
// bytes. Duplicate names are kept, and Read finds the first.
void PropertyRecord::Write(const QString& name, Type type, const QVariant& value) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    switch (type) {
        case kInt16:
            out << static_cast<qint16>(value.toInt());
            break;
        case kInt32:
            out << static_cast<qint32>(value.toInt());
            break;
        case kBoolean:
            out << static_cast<quint8>(value.toBool() ? 1 : 0);
            break;
        case kBytes:
        case kPicture:
            bytes = value.toByteArray();
            break;
    }
    entries_.push_back({name, type, bytes});
}

QByteArray PropertyRecord::Serialize() const {
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(kMagic, 4);
    out << kVersion << static_cast<quint16>(entries_.size());
    for (const Entry& e : entries_) {
        const QByteArray name = StoredName(e.name);
        out << static_cast<quint8>(name.size());
        out.writeRawData(name.constData(), static_cast<int>(name.size()));
        out << static_cast<quint8>(e.type) << static_cast<quint32>(e.value.size());
        out.writeRawData(e.value.constData(), static_cast<int>(e.value.size()));
    }
    return record;
}

// Returns false only without the magic or the 8-byte minimum (magic, version, count); damage stops
// the walk but keeps the entries read before it, and the result is still true.
bool PropertyRecord::Parse(const QByteArray& bytes) {
    entries_.clear();
    if (bytes.size() < 8 || !bytes.startsWith(QByteArray(kMagic, 4))) return false;
    QDataStream in(bytes.mid(4));
    in.setByteOrder(QDataStream::LittleEndian);
    quint16 version = 0, count = 0;
    in >> version >> count;
    for (quint16 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint8 name_size = 0, type = 0;
        quint32 value_size = 0;
        in >> name_size;
        QByteArray name(name_size, '\0');
        if (in.readRawData(name.data(), name_size) != name_size) break;
        in >> type >> value_size;
        // A size past the record's end is damage: nothing is allocated for it.
        if (in.status() != QDataStream::Ok || value_size > kMaxValue ||
            value_size > in.device()->bytesAvailable())
            break;
        QByteArray value(static_cast<qsizetype>(value_size), '\0');
        if (in.readRawData(value.data(), static_cast<int>(value_size)) != static_cast<int>(value_size)) break;
        entries_.push_back({QString::fromUtf8(name), static_cast<Type>(type), value});
    }
    return true;
}

QVariant PropertyRecord::Read(const QString& name, Type type, const QVariant& fallback) const {
    for (const Entry& e : entries_) {
        if (e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        // A stored type other than the one asked for gives the fallback, as does a value too short
        // for its type.
        if (e.type != type) return fallback;
        QDataStream in(e.value);
        in.setByteOrder(QDataStream::LittleEndian);
        switch (type) {
            case kInt16: {
                qint16 v = 0;
                in >> v;
                return in.status() == QDataStream::Ok ? QVariant(int{v}) : fallback;
            }
            case kInt32: {
                qint32 v = 0;
                in >> v;
                return in.status() == QDataStream::Ok ? QVariant(int{v}) : fallback;
            }
            case kBoolean: {
                quint8 v = 0;
                in >> v;
                return in.status() == QDataStream::Ok ? QVariant(v != 0) : fallback;
            }
            default:
                return e.value;
        }
    }
    return fallback;
}

}  // namespace anigif
