/*
 * Percent-encodes and decodes bytes for form bodies, query strings and other URI parts. Each
 * encoder has its own set of characters that stay and sends the rest through AppendEscaped, while
 * the two decoders share Unescape and differ just in how they treat "+". Decode with the partner
 * of the encoder used: text from UriDataEscape holds "%2B" for a plus, whereas a raw "+" means a
 * space to FormUrlDecode alone.
 */
#include <http/Escape.h>

namespace http {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNotHex = -1;
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;

bool IsAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The byte must be unsigned: 0xE9 gives the indexes 14 and 9, hence "%E9", while a negative char
// would index before the table.
void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHexDigits[c >> kNibbleBits];
    out += kHexDigits[c & kNibbleMask];
}

// Works in one pass and never rereads its output, so "%2541" becomes "%41" and not "A".
std::string Unescape(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The length test comes first, so the two digits are read only when they exist: "%4" at
        // the end of the text falls through and is copied.
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) != kNotHex &&
                   HexDigitValue(text[i + 2]) != kNotHex) {
            out +=
                static_cast<char>((HexDigitValue(text[i + 1]) << kNibbleBits) | HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string FormUrlEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            AppendEscaped(out, c);
        }
    }
    return out;
}

std::string FormUrlDecode(std::string_view text) {
    return Unescape(text, true);
}

std::string UriDataEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out;
}

std::string UriUnescape(std::string_view text) {
    return Unescape(text, false);
}

std::string EncodeForm(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Each field adds at least "=", so out is empty only before the first one, even when names
        // and values are empty.
        if (!out.empty())
            out += '&';
        out += FormUrlEncode(name);
        out += '=';
        out += FormUrlEncode(value);
    }
    return out;
}

std::string JoinUrl(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return kNotHex;
}

}  // namespace http
