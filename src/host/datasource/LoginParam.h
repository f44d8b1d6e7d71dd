#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace se {

// What the quoter manager needs to open one client connection. The field
// order is fixed (aggregate initialisation in the callers relies on it).
// The password is a secret: describe() and operator<< leave it out, so a
// LoginParam may be written to logs through them.
struct LoginParam {
    std::string userName;
    std::string password;
    std::string token;
    std::string version;   // version text the login carries
    std::string address;   // host name or IP of the server
    uint16_t port = 0;
    int32_t proxyType = 0; // se::EProxyType of the connection
    std::string clientTag;
    int64_t clientId = 0;

    // "host:port", the form of proxy addresses.
    std::string fullAddress() const;

    // One-line text for logs; the password is shown only as set/empty.
    std::string describe() const;
};

bool operator==(const LoginParam& a, const LoginParam& b);
bool operator!=(const LoginParam& a, const LoginParam& b);

// Writes describe(); never the password.
std::ostream& operator<<(std::ostream& out, const LoginParam& param);

} // namespace se
