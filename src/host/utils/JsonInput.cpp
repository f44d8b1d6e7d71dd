#include "host/utils/JsonInput.h"

#include <cstddef>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/common/Common.h"
#include "host/utils/JsonFieldReader.h"

namespace utils {

namespace {

// Qt's reader refuses deeper documents; stopping there keeps the checker's
// own stack small whatever the input.
constexpr std::size_t kMaxDepth = 1024;
// A reason quotes at most this much of the library's message (which may
// repeat a long token of the input).
constexpr std::size_t kMaxReason = 160;

// A key as JSON writes it, quoted and escaped: safe in a log line whatever
// it holds (the lexer has already checked that it is UTF-8).
std::string jsonText(const std::string& key)
{
    return nlohmann::json(key).dump();
}

// The library's message without its id prefix and without the echo of the
// last token, shortened on a character boundary.
std::string shortReason(const char* what)
{
    std::string reason(what);
    const std::size_t idEnd = reason.find("] ");
    if (reason.rfind("[json.exception.", 0) == 0 && idEnd != std::string::npos)
        reason.erase(0, idEnd + 2);
    const std::size_t echo = reason.find("; last read:");
    if (echo != std::string::npos)
        reason.erase(echo);
    if (reason.size() > kMaxReason) {
        std::size_t cut = kMaxReason;
        while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
            --cut;
        reason.erase(cut);
        reason += "...";
    }
    return reason;
}

// Walks the document as the parser reads it and stops at the first fact
// that makes it unusable: see parseJsonObject.
class CJsonChecker {
public:
    using json = nlohmann::json;

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& key)
    {
        Frame& frame = m_frames.back();
        if (hasControlCharacter(std::string_view(key)))
            return fail(
                fmt::format("key {0} in {1} holds a control character", jsonText(key), where()));
        if (!frame.keys.insert(key).second)
            return fail(fmt::format("{0} holds key {1} twice", where(), jsonText(key)));
        frame.key = key;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        return fail("not JSON: " + shortReason(ex.what())); // the reason gives line and column
    }

    const std::string& error() const { return m_error; }

private:
    struct Frame {
        bool object = false;
        std::unordered_set<std::string> keys; // object: every key met so far
        std::string key;                      // object: the key being read
        std::size_t items = 0;                // array: elements begun so far
    };

    bool value()
    {
        if (m_frames.empty())
            return fail("the top level is not an object");
        if (!m_frames.back().object)
            ++m_frames.back().items;
        return true;
    }

    bool open(bool object)
    {
        if (m_frames.empty() && !object)
            return fail("the top level is not an object");
        if (!m_frames.empty() && !value())
            return false;
        if (m_frames.size() >= kMaxDepth)
            return fail(fmt::format("the document nests deeper than {0} levels", kMaxDepth));
        m_frames.emplace_back();
        m_frames.back().object = object;
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        return true;
    }

    // "the top-level object", or the path of the open value with its keys
    // as JSON texts, e.g. "instruments"[3] or "currentKeys"."1".
    std::string where() const
    {
        if (m_frames.size() <= 1)
            return "the top-level object";
        std::string path;
        for (std::size_t i = 0; i + 1 < m_frames.size(); ++i) {
            const Frame& frame = m_frames[i];
            if (frame.object)
                path += (path.empty() ? "" : ".") + jsonText(frame.key);
            else
                path += fmt::format("[{0}]", frame.items - 1);
        }
        return path;
    }

    bool fail(std::string reason)
    {
        m_error = std::move(reason);
        return false;
    }

    std::vector<Frame> m_frames;
    std::string m_error;
};

} // namespace

bool readFileBytes(const QString& path, QByteArray& out, std::string& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = Mirt::toStdString(file.errorString());
        return false;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = Mirt::toStdString(file.errorString());
        return false;
    }
    out = std::move(content);
    return true;
}

bool parseJsonObject(const QByteArray& text, QJsonObject& out, std::string& error)
{
    CJsonChecker checker;
    bool checked = false;
    try {
        checked =
            nlohmann::json::sax_parse(text.constData(), text.constData() + text.size(), &checker);
    } catch (const std::exception& e) {
        error = std::string("cannot be checked: ") + e.what();
        return false;
    }
    if (!checked) {
        error = checker.error().empty() ? std::string("not JSON") : checker.error();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = fmt::format("not JSON at offset {0}: {1}", parseError.offset,
                            Mirt::toStdString(parseError.errorString()));
        return false;
    }
    out = document.object();
    return true;
}

} // namespace utils
