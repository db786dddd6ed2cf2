/*
 * Turns a declared column type into a FieldInfo by comparing a tidied, lower-case copy of the text
 * with the known spellings; a text that matches none keeps type Unknown and size 0.
 */
#include "engine/fieldinfo.h"

#include <QRegularExpression>

namespace engine {

FieldInfo fieldFromDeclaredType(const QString& name, const QString& declaredType) {
    FieldInfo field;
    field.name = name;
    field.fullName = name;
    field.declaredType = declaredType;

    // The engine keeps the declared text as written, inner spaces included.
    const QString type = declaredType.simplified().toLower();
    // Spaces may surround the number: "Char(10 )" is tidied to "char(10 )" and gives size 10.
    // Digits too large for an int give size 0, as toInt() does on failure.
    static const QRegularExpression charType(QStringLiteral("^char\\s*\\(\\s*(\\d+)\\s*\\)$"));
    if (const auto match = charType.match(type); match.hasMatch()) {
        field.dataType = FieldType::Alphanumeric;
        field.size = match.captured(1).toInt();
    } else if (type == u"char") {
        field.dataType = FieldType::Alphanumeric;
        // Without a length it counts as one character, like Char(1).
        field.size = 1;
    } else if (type == u"integer primary key" || type == u"autoinc") {
        field.dataType = FieldType::AutoInc;
        field.size = 4;
    } else if (type == u"integer" || type == u"int") {
        field.dataType = FieldType::Integer;
        field.size = 4;
    } else if (type == u"logical") {
        field.dataType = FieldType::Logical;
        field.size = 1;
    } else if (type == u"date") {
        field.dataType = FieldType::Date;
        field.size = 4;
    } else if (type == u"timestamp") {
        field.dataType = FieldType::Timestamp;
        field.size = 8;
    } else if (type == u"double") {
        field.dataType = FieldType::Double;
        field.size = 8;
    }
    return field;
}

} // namespace engine
