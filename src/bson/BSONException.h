#pragma once

#include <stdexcept>
#include <string>

namespace bson {

// The one exception type of the BSON layer: malformed bytes, a wrong element
// type in a strict accessor, bad JSON, misuse of a builder, a limit exceeded.
// what() is a complete sentence fit for a log line.
class BSONException : public std::runtime_error {
public:
    enum Code {
        InvalidBytes = 1,  // untrusted bytes are not a well-formed document
        WrongType = 2,     // strict accessor on an element of another type
        InvalidJson = 3,   // fromjson refused the text
        BuilderState = 4,  // builder used after obj()/done() or with a sub-builder open
        LimitExceeded = 5, // a size limit (document size, array position) was passed
        InvalidArgument = 6 // a null pointer or a key with an embedded NUL
    };

    BSONException(Code code, const std::string& message)
        : std::runtime_error(message), m_code(code)
    {
    }

    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

} // namespace bson
