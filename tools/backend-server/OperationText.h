#pragma once
// The text of a wallet operation that the game encrypts into a page's "encreq": braces around
// comma-separated name=value pairs, text values in single quotes, numbers and bracket lists unquoted,
// blanks around "=" as they come, for example
//   {action='block.redeem', spender='0x...', transaction=120, timestamp = '12/18/2026 2:54:58 AM',
//    type='GLYX', amount=5000000000000000000}
//   {action='block.purchase', address='0x...', timestamp = '...', type='TESSRA', tokens=[10001,10002]}

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace backend_server {

class OperationTextError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

struct OperationValue {
    std::string text;                // a quoted text, or a number as written
    std::vector<std::string> items;  // the members of a bracket list, trimmed
    bool isList = false;
};

// Throws OperationTextError for anything else: no braces, a pair without "=", an unclosed quote or
// bracket, a name given twice.
std::map<std::string, OperationValue> ParseOperationText(std::string_view text);

}  // namespace backend_server
