/*
 * Generates random identifiers through Qt, as text without braces.
 */
#include "common/Guid.h"

#include <QUuid>

namespace tarnis {

std::string genGUIDStr()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace tarnis
