#include "core/base/size_text.h"

#include <charconv>

namespace pgr {
namespace {

// value with one decimal, right-aligned in at least four characters (counted
// with a one-character point), then the user's decimal separator put in.
std::string oneDecimal(double value, const NumberSeparators& seps) {
    char buf[64];
    // to_chars rounds like printf but never reads the C library's locale.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    std::string digits(buf, res.ptr);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
    const auto dot = digits.find('.');
    if (dot != std::string::npos) digits.replace(dot, 1, seps.decimal);
    return digits;
}

}  // namespace

std::string sizeToText(bool mbOnly, std::int64_t size, const NumberSeparators& seps) {
    constexpr std::int64_t kb = 1024, mb = 1048576, gb = 1073741824;
    const auto d = static_cast<double>(size);
    if (mbOnly) {
        if (size == 0) return "0 MB";
        if (size <= gb) return oneDecimal(d / mb, seps) + " MB";
        return oneDecimal(d / gb, seps) + " GB";
    }
    if (size < 10240) return std::to_string(size) + (size == 1 ? " byte" : " bytes");
    if (size < 1024000) return oneDecimal(d / kb, seps) + " KB";
    if (size < gb) return oneDecimal(d / mb, seps) + " MB";
    return oneDecimal(d / gb, seps) + " GB";
}

std::string countToText(std::int64_t count, const NumberSeparators& seps) {
    // The magnitude as unsigned, so the most negative count has one too.
    const std::uint64_t mag =
        count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    const std::string digits = std::to_string(mag);
    std::string out = count < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += seps.thousands;
        out += digits[i];
    }
    return out;
}

}  // namespace pgr
