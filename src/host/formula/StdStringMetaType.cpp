/*
 * Registers std::string with Qt once: the static's initialiser runs on the first call only.
 */
#include "host/formula/StdStringMetaType.h"

namespace Orv {

void registerStdStringMetaType()
{
    static const bool registered = [] {
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<std::string>("string");
        return true;
    }();
    (void)registered;
}

} // namespace Orv
