// The escaping of the list writers on any text: CSV fields read back as RFC
// 4180 says give the text again, HTML text holds no markup character, JSON
// strings are valid JSON that decode to the text (or to its base64 form when
// it is not UTF-8).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/output_format.h"
#include "core/filelist/list_export.h"

namespace {

// One CSV field as a reader takes it back.
std::string unquoteCsv(std::string_view f, char sep) {
    if (f.empty() || f.front() != '"') {
        if (f.find(sep) != std::string_view::npos || f.find('"') != std::string_view::npos ||
            f.find('\n') != std::string_view::npos || f.find('\r') != std::string_view::npos)
            std::abort();  // these need quotes
        return std::string(f);
    }
    if (f.size() < 2 || f.back() != '"') std::abort();
    std::string out;
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
        if (f[i] == '"') {
            if (i + 2 >= f.size() || f[i + 1] != '"') std::abort();  // a lone quote inside
            ++i;
        }
        out.push_back(f[i]);
    }
    return out;
}

// A JSON string literal decoded (only what the writer may produce).
std::string decodeJson(std::string_view j) {
    if (j.size() < 2 || j.front() != '"' || j.back() != '"') std::abort();
    std::string out;
    for (std::size_t i = 1; i + 1 < j.size(); ++i) {
        const auto c = static_cast<unsigned char>(j[i]);
        if (c < 0x20 || c == '"') std::abort();
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (++i + 1 >= j.size()) std::abort();  // a backslash before the closing quote
        switch (j[i]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                if (i + 4 >= j.size()) std::abort();
                const unsigned v = static_cast<unsigned>(std::stoul(std::string(j.substr(i + 1, 4)), nullptr, 16));
                if (v >= 0x80) std::abort();  // the writer escapes control characters only
                out.push_back(static_cast<char>(v));
                i += 4;
                break;
            }
            default: std::abort();
        }
    }
    return out;
}

// One TSV field decoded.
std::string decodeTsv(std::string_view f) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\t' || f[i] == '\r' || f[i] == '\n') std::abort();
        if (f[i] != '\\') {
            out.push_back(f[i]);
            continue;
        }
        if (++i >= f.size()) std::abort();
        switch (f[i]) {
            case '\\': out.push_back('\\'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            default: std::abort();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (char sep : {',', ';', '\t'}) {
        if (unquoteCsv(pgr::csvField(text, sep), sep) != text) std::abort();
    }
    if (unquoteCsv(pgr::cli::csvField(text), ',') != text) std::abort();
    if (decodeTsv(pgr::cli::tsvField(text)) != text) std::abort();
    const std::string html = pgr::htmlEscape(text);
    if (html.find_first_of("<>\"") != std::string::npos) std::abort();
    const std::string json = pgr::cli::jsonText(text);
    if (pgr::cli::isValidUtf8(text)) {
        if (decodeJson(json) != text) std::abort();
    } else if (json.find("\"bytes\"") == std::string::npos) {
        std::abort();
    }
    return 0;
}
