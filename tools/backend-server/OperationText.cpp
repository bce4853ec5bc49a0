/*
 * Parses an operation's text in two steps: TopLevelParts cuts the body into members at its outer
 * commas, then ParseOperationText cuts each member at its first "=" and sorts the value into
 * quoted text, list or bare text. The parts are views into the caller's text, and the returned map
 * holds copies, so it may outlive that text. Any error throws, so no partial map is returned.
 */
#include "OperationText.h"

#include <cctype>

namespace backend_server {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Splits at the commas that stand outside quotes and brackets.
std::vector<std::string_view> TopLevelParts(std::string_view body) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // There is no escape: every quote toggles the state. In "a='x,y', b=[1,2]" only the comma
        // after the closing quote splits, giving "a='x,y'" and " b=[1,2]".
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '[') {
            ++depth;
        } else if (!quoted && c == ']') {
            // Checked at each bracket, because "][" would end at depth 0 and pass the final test.
            if (--depth < 0)
                throw OperationTextError("a ']' closes no list");
        } else if (!quoted && depth == 0 && c == ',') {
            parts.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted)
        throw OperationTextError("a quoted text is not closed");
    if (depth != 0)
        throw OperationTextError("a list is not closed");
    // The last member has no comma after it. A trailing comma leaves a blank part here, which the
    // caller refuses for having no "=".
    parts.push_back(body.substr(start));
    return parts;
}

}  // namespace

std::map<std::string, OperationValue> ParseOperationText(std::string_view text) {
    text = Trim(text);
    // The size test keeps a lone "{" or "}" out and size() - 2 below from wrapping around.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        throw OperationTextError("an operation is text in braces");
    std::map<std::string, OperationValue> out;
    const std::string_view body = Trim(text.substr(1, text.size() - 2));
    // "{}" is a valid operation without members; without this return its single empty part would
    // throw.
    if (body.empty())
        return out;
    for (std::string_view part : TopLevelParts(body)) {
        // The first "=" divides, so a value may itself contain "=".
        const auto eq = part.find('=');
        if (eq == std::string_view::npos)
            throw OperationTextError("a member has no '='");
        const std::string name(Trim(part.substr(0, eq)));
        const std::string_view raw = Trim(part.substr(eq + 1));
        if (name.empty())
            throw OperationTextError("a member has no name");
        OperationValue value;
        if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
            // Blanks inside the quotes are kept, as trimming took place outside them.
            value.text = std::string(raw.substr(1, raw.size() - 2));
        } else if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
            value.isList = true;
            const std::string_view inner = Trim(raw.substr(1, raw.size() - 2));
            std::size_t start = 0;
            // "[]" yields no items. For "10001,10002" start goes 0, 6, 12 and stops past size 11.
            while (!inner.empty() && start <= inner.size()) {
                auto comma = inner.find(',', start);
                if (comma == std::string_view::npos)
                    comma = inner.size();
                value.items.emplace_back(Trim(inner.substr(start, comma - start)));
                start = comma + 1;
            }
        } else {
            value.text = std::string(raw);
        }
        if (!out.emplace(name, std::move(value)).second)
            throw OperationTextError("the member " + name + " is given twice");
    }
    return out;
}

}  // namespace backend_server
