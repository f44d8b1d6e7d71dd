/*
 * Holds the table that joins each target name to its entry function, and searches it by exact
 * name.
 */
#include "FuzzEntries.h"

namespace qzfuzz {

const std::vector<Target>& targets()
{
    static const std::vector<Target> s_targets = {
        {"reply", &replyEntry},       {"json", &jsonEntry},
        {"servers", &serversEntry},   {"terminal", &terminalEntry},
        {"stocklist", &stockListEntry},
    };
    return s_targets;
}

const Target* findTarget(const std::string& name)
{
    // The table is static, so the returned pointer stays valid.
    for (const Target& target : targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

} // namespace qzfuzz
