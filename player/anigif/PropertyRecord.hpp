// The control's persisted properties as a small binary record of ours:
// a magic, a version, then entries of name, type and value. Readers skip
// entries they do not know, so records from newer versions still load, and a
// damaged record yields the entries before the damage.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <map>
#include <vector>

namespace anigif {

class PropertyRecord {
public:
    enum Type : uint8_t { kInt16 = 1, kInt32 = 2, kBoolean = 3, kBytes = 4, kPicture = 5 };
    static constexpr uint16_t kVersion = 1;

    void Write(const QString& name, Type type, const QVariant& value);
    QByteArray Serialize() const;

    // False when the record is not ours at all; otherwise true, with the
    // entries read before any damage.
    bool Parse(const QByteArray& bytes);
    // The stored value, or `fallback` when the entry is absent or of another type.
    QVariant Read(const QString& name, Type type, const QVariant& fallback) const;
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        QString name;
        Type type;
        QByteArray value;
    };
    std::vector<Entry> entries_;
};

}  // namespace anigif
