#pragma once

#include <QMetaType>
#include <string>

// std::string as a Qt meta type, so that signals carrying it can be queued
// to another thread. Declared once here: include this header rather than
// repeating Q_DECLARE_METATYPE(std::string) (a second declaration does not
// compile). The run-time registration under the names "std::string" and
// "string" is done by Orv::CFormulaManager's constructor, and by
// registerStdStringMetaType() for code that needs it earlier.
Q_DECLARE_METATYPE(std::string)

namespace Orv {

// Registers std::string under "std::string" and "string" (idempotent,
// thread-safe).
void registerStdStringMetaType();

} // namespace Orv
