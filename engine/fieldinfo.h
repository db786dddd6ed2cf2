#pragma once

#include <QString>

namespace engine {

enum class FieldType { Unknown, Alphanumeric, Integer, Logical, Date, Timestamp, Double, AutoInc };

// A field definition as the engine derives it from a declared column type:
// Char(n) is alphanumeric of size n; the other types have fixed sizes.
struct FieldInfo {
    QString name;
    QString fullName;
    FieldType dataType = FieldType::Unknown;
    int size = 0;
    QString declaredType;

    bool operator==(const FieldInfo&) const = default;
};

// Parses a declared column type ("Char(10 )", "Integer", "date", ...).
FieldInfo fieldFromDeclaredType(const QString& name, const QString& declaredType);

} // namespace engine
