// The operation texts that the game encrypts for the wallet-operation page.

#include "OperationText.h"

#include <gtest/gtest.h>

namespace {

using backend_server::OperationTextError;
using backend_server::ParseOperationText;

// Each value is reached through its key with at(), which throws if the parser dropped that key, so
// a lost entry fails the test as well as a wrong one.
TEST(OperationText, ReadsQuotedTextsNumbersAndListsWhateverTheBlanksAroundTheirEqualsSigns) {
    const auto redeem = ParseOperationText(
        "{action='block.redeem', spender='0xab', transaction=120, timestamp = '12/18/2026 2:54:58 AM', "
        "type='GLYX', amount=5000000000000000000}");
    // Numbers are compared as the digits that were written, like quoted values, so an amount with
    // 18 zeros cannot lose precision here.
    EXPECT_EQ(redeem.at("action").text, "block.redeem");
    EXPECT_EQ(redeem.at("transaction").text, "120");
    EXPECT_EQ(redeem.at("timestamp").text, "12/18/2026 2:54:58 AM");
    EXPECT_EQ(redeem.at("amount").text, "5000000000000000000");
    const auto purchase =
        ParseOperationText("{action='block.purchase', note='a, b = c', tokens=[10001, 10002,10003]}");
    // The comma and equals sign inside the quotes belong to the value and must not start a new
    // entry.
    EXPECT_EQ(purchase.at("note").text, "a, b = c");
    ASSERT_TRUE(purchase.at("tokens").isList);
    EXPECT_EQ(purchase.at("tokens").items, (std::vector<std::string>{"10001", "10002", "10003"}));
    // An empty list and braces around a blank are valid texts that hold nothing.
    EXPECT_TRUE(ParseOperationText("{tokens=[]}").at("tokens").items.empty());
    EXPECT_TRUE(ParseOperationText("{ }").empty());
}

TEST(OperationText, RefusesTextsThatAreNotOperations) {
    // In order: no braces, no opening brace, no closing brace, an open quote, an open list, a list
    // end without its start, a key without a value, a value without a key, and a repeated key.
    for (const char* bad : {"", "action='x'", "{action='x'", "{action='x}", "{tokens=[1,2}", "{tokens=1]}",
                            "{action}", "{='x'}", "{a=1, a=2}"}) {
        EXPECT_THROW(ParseOperationText(bad), OperationTextError) << bad;
    }
}

}  // namespace
