/*
 * Turns login parameters into log text and compares them. Stream output goes through describe(),
 * and both comparison operators rest on one tuple of fields, so a field left out of that tuple
 * would not count in equality.
 */
#include "host/datasource/LoginParam.h"

#include <ostream>
#include <tuple>

namespace se {

std::string LoginParam::fullAddress() const
{
    return address + ":" + std::to_string(port);
}

std::string LoginParam::describe() const
{
    std::string text;
    text.reserve(128);
    text += "{user=" + userName;
    // Only whether the password is empty reaches the text, and the token below is masked the same
    // way.
    text += password.empty() ? ", password=<empty>" : ", password=<set>";
    text += token.empty() ? ", token=<empty>" : ", token=<set>";
    text += ", version=" + version;
    text += ", address=" + fullAddress();
    text += ", proxyType=" + std::to_string(proxyType);
    text += ", clientTag=" + clientTag;
    text += ", clientId=" + std::to_string(clientId) + "}";
    return text;
}

// The tuple holds references into p, so it must not outlive the parameter it was built from.
static auto fields(const LoginParam& p)
{
    return std::tie(p.userName, p.password, p.token, p.version, p.address, p.port,
                    p.proxyType, p.clientTag, p.clientId);
}

bool operator==(const LoginParam& a, const LoginParam& b) { return fields(a) == fields(b); }
bool operator!=(const LoginParam& a, const LoginParam& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& out, const LoginParam& param)
{
    return out << param.describe();
}

} // namespace se
