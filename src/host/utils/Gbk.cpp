#include "host/utils/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace utils {
namespace {

// One converter per thread: iconv_t carries shift state and must not be
// shared, and opening one per call costs more than the conversion itself.
class ThreadConverter {
public:
    ThreadConverter() : m_cd(iconv_open("UTF-8", "GB18030")) {}
    ~ThreadConverter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    ThreadConverter(const ThreadConverter&) = delete;
    ThreadConverter& operator=(const ThreadConverter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Whole-text conversion; false on any invalid or incomplete input.
    bool convert(const std::string& in, std::string& out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        // Each GB18030 character of n bytes needs at most max(n, 3) / n * n
        // UTF-8 bytes: 1.5 times the input is enough; E2BIG grows it anyway.
        out.assign(in.size() + in.size() / 2 + 4, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t written = 0;
        while (true) {
            char* dst = &out[written];
            size_t dstLeft = out.size() - written;
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            written = out.size() - dstLeft;
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno != E2BIG)
                return false; // EILSEQ or EINVAL
            out.resize(out.size() * 2);
        }
        out.resize(written);
        return srcLeft == 0;
    }

private:
    iconv_t m_cd;
};

bool isPlainAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

int safeGbk2Utf8(std::string& text)
{
    if (isPlainAscii(text))
        return kGbkUnchanged;
    thread_local ThreadConverter converter;
    if (!converter.valid())
        return kGbkInvalid;
    std::string converted;
    if (!converter.convert(text, converted))
        return kGbkInvalid;
    text.swap(converted);
    return kGbkConverted;
}

} // namespace utils
