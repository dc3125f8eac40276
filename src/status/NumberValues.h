// What counts as a number among the values that the platform sources hand over.
#pragma once

#include <QVariant>

namespace velmora {

// An integer of any width; Bool is not one.
inline bool holdsInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

// An integer or a floating-point value.
inline bool holdsNumber(const QVariant& value) {
    return holdsInteger(value) || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Float;
}

} // namespace velmora
