/*
 * Pins down the small value-level pieces that other code relies on: text protection and
 * compression, the shuffle, the enumeration names and values, and the JSON form of the message and
 * player records. Exact strings and sizes are compared on purpose, so a changed member order,
 * default or padding shows up here at once. Tests that draw random numbers or read player
 * preferences first make a World and enter its Scope; the others call plain functions with fixed
 * inputs.
 */
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"
#include "core/GameManager.h"
#include "core/GameUtils.h"
#include "core/Message.h"
#include "core/PlayerSettings.h"

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

namespace {

using Korvel::GameManager;

// 32 characters for the key and 16 for the IV; the key "short" below is refused with a
// CryptographicError.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";
const std::string kIv = "fedcba9876543210";

TEST(SecurityManager, EncryptionFollowsTheProtectionRules) {
    // Padding adds a block even to empty text: 16 bytes become 24 Base64 characters, and the one
    // byte left over after five groups of three gives the "==".
    EXPECT_EQ(SecurityManager::Encrypt(kKey, kIv, "").size(), 24u);
    EXPECT_TRUE(SecurityManager::Encrypt(kKey, kIv, "").ends_with("=="));
    EXPECT_EQ(SecurityManager::Decrypt(kKey, kIv, SecurityManager::Encrypt(kKey, kIv, "")), "");
    // A text that fills its block exactly gets a further block of padding: 32 bytes, so 44
    // characters.
    EXPECT_EQ(SecurityManager::Encrypt(kKey, kIv, "0123456789abcdef").size(), 44u);
    // Nothing random goes into the result, so equal texts under one key and IV give equal
    // ciphertexts.
    EXPECT_EQ(SecurityManager::Encrypt(kKey, kIv, "same"), SecurityManager::Encrypt(kKey, kIv, "same"));
    // é is one UTF-16 unit and becomes one mark; the emoji is a surrogate pair and becomes two.
    EXPECT_EQ(SecurityManager::Decrypt(kKey, kIv, SecurityManager::Encrypt(kKey, kIv, "café 😀")), "caf? ??")
        << "non-ASCII characters become ?, one per UTF-16 unit";
    EXPECT_EQ(SecurityManager::Decrypt(kKey, kIv, SecurityManager::Encrypt(kKey, kIv, "key") + "\n"), "key")
        << "a trailing line break, as in a key file, still reads";
}

TEST(SecurityManager, FailuresAreTyped) {
    const std::string cipher = SecurityManager::Encrypt(kKey, kIv, "secret text");
    EXPECT_THROW(SecurityManager::Decrypt(kKey, kIv, "not base64!"), crypto::FormatError);
    EXPECT_THROW(SecurityManager::Decrypt(kKey, kIv, "QUJD"), crypto::CryptographicError)
        << "3 bytes: no whole block";
    EXPECT_THROW(SecurityManager::Encrypt("short", kIv, "x"), crypto::CryptographicError);
    // The ciphertext is valid Base64, so decoding succeeds and the failure comes from the bytes
    // not being compressed data. The next case fails one step earlier, at the Base64 itself.
    EXPECT_THROW(SecurityManager::DecompressText(SecurityManager::Encrypt(kKey, kIv, "x")),
                 crypto::DataError);
    EXPECT_THROW(SecurityManager::DecompressText("%%%"), crypto::FormatError);
    // A wrong IV need not spoil the padding, so either changed text or a CryptographicError
    // passes. An exception of another type would leave the test and fail it.
    try {
        EXPECT_NE(SecurityManager::Decrypt(kKey, "FEDCBA9876543210", cipher), "secret text");
    } catch (const crypto::CryptographicError&) {
    }
}

TEST(SecurityManager, CompressionKeepsEveryCharacterAndDropsAByteOrderMark) {
    const std::string text = "{\"puzzle\":\"café 😀\"}";
    // Unlike Encrypt, compression brings the é and the emoji back unchanged.
    EXPECT_EQ(SecurityManager::DecompressText(SecurityManager::CompressText(text)), text);
    EXPECT_EQ(SecurityManager::DecompressText(SecurityManager::CompressText("\xEF\xBB\xBF" + text)), text);
}

TEST(GameUtils, ShuffleDrawsEveryIndexAtEveryStep) {
    testing_support::WorldStepper stepper;
    auto world = stepper.MakeWorld("shuffle", 99);
    engine::World::Scope scope(*world);
    std::vector<int> empty, one{7};
    EXPECT_TRUE(Korvel::GameUtils::Shuffle(empty).empty());
    EXPECT_EQ(Korvel::GameUtils::Shuffle(one), std::vector<int>{7});

    std::vector<int> deck{0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int> expected = deck;
    engine::Random reference(123);
    // The expected order comes from swapping each position with a draw over the whole list, not
    // just over the part still unshuffled. That takes eight draws, and a different range or number
    // of draws gives another order.
    for (int i = 0; i < 8; ++i)
        std::swap(expected[i], expected[reference.Range(0, 8)]);
    // Seeding comes right before the call, so draws made earlier cannot shift the sequence away
    // from the reference generator's.
    world->random().Seed(123);
    EXPECT_EQ(&Korvel::GameUtils::Shuffle(deck), &deck) << "the same list comes back";
    EXPECT_EQ(deck, expected);
}

TEST(GameManager, EnumerationsHaveTheirValuesAndNames) {
    using PPC = GameManager::PuzzlePieceCount;
    using TPP = GameManager::TrainingPuzzlePieces;
    EXPECT_EQ(static_cast<int>(PPC::THREE_PLAYER), 16);
    EXPECT_EQ(static_cast<int>(PPC::ONE_PLAYER), 48);
    // The value is not the piece number: piece 47 has the value 49.
    EXPECT_EQ(static_cast<int>(TPP::PUZZLE_48___PUZZLE_PIECE_47), 49);
    EXPECT_EQ(Korvel::ToString(TPP::PUZZLE_48_________________), "PUZZLE_48" + std::string(17, '_'));
    EXPECT_EQ(Korvel::ToString(TPP::PUZZLE_48___PUZZLE_PIECE_05), "PUZZLE_48___PUZZLE_PIECE_05");
    EXPECT_EQ(Korvel::ParseTrainingPuzzlePieces("PUZZLE_48___PUZZLE_PIECE_47"),
              TPP::PUZZLE_48___PUZZLE_PIECE_47);
    EXPECT_EQ(Korvel::ParseMode("SHOP"), GameManager::Mode::SHOP);
    EXPECT_EQ(Korvel::ParseMode("Shop"), std::nullopt) << "letter case matters";
}

TEST(PlayerSettings, AConfigurationTakesThePreferredHandAtCreation) {
    testing_support::WorldStepper stepper;
    auto world = stepper.MakeWorld("hands");
    engine::World::Scope scope(*world);
    Korvel::PlayerConfiguration before;
    Korvel::PlayerSettings::controller() = Korvel::PreferredController::LEFT;
    Korvel::PlayerConfiguration after;
    // The preference is read at construction, so changing it to LEFT afterwards leaves the earlier
    // configuration at NONE.
    EXPECT_EQ(before.controller, Korvel::PreferredController::NONE);
    EXPECT_EQ(after.controller, Korvel::PreferredController::LEFT);
    EXPECT_FLOAT_EQ(Korvel::PlayerSettings::defaultMobileMoveSpeed(), 15.0f);
}

TEST(Records, MessageAndPlayerDataKeepTheirJsonForm) {
    Message m;
    m.address = "0xabc";
    m.access = "QUJD";
    m.mode = GameManager::Mode::BATTLE;
    // The whole string is compared: members keep this order, empty ones are still written, and the
    // mode goes out as its number, 5 for BATTLE.
    EXPECT_EQ(m.ToJson(),
              R"({"clientId":0,"address":"0xabc","action":0,"scene":"","access":"QUJD","mode":5})");
    Message back = Message::FromJson(m.ToJson());
    EXPECT_EQ(back.mode, GameManager::Mode::BATTLE);
    // In turn: not an object, a mode by name, a negative client id, no JSON at all, and a number
    // where text belongs. Callers need to catch just one exception type.
    for (const char* bad :
         {"[]", "{\"mode\":\"BATTLE\"}", "{\"clientId\":-1}", "not json", "{\"access\":5}"}) {
        EXPECT_THROW(Message::FromJson(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(Message::FromJson("{\"scene\":\"" + std::string(5000, 'x') + "\"}"), std::invalid_argument);
    // Under the limit as sent, over it once written with the members it left out.
    const std::string nearLimit = "{\"access\":\"" + std::string(Message::kMaxPayloadBytes - 13, 'x') + "\"}";
    // The 13 is the JSON around the value, 11 characters before it and 2 after, so the text is
    // exactly as long as the limit.
    ASSERT_EQ(nearLimit.size(), Message::kMaxPayloadBytes);
    EXPECT_THROW(Message::FromJson(nearLimit), std::invalid_argument);

    PlayerData d;
    d.action = "block.balance";
    EXPECT_EQ(
        d.ToJson(),
        R"({"address":"","balance":"0","timestamp":"","action":"block.balance","transaction":"","signature":"","tokens":""})");
    // Members the record does not know, such as "extra", are skipped without an error.
    PlayerData r = PlayerData::FromJson(R"({"address":"0x1","extra":1})");
    EXPECT_EQ(r.address, "0x1");
    EXPECT_EQ(r.balance, "0") << "missing members keep their defaults";
    // The balance is text; a JSON number is refused, not converted.
    EXPECT_THROW(PlayerData::FromJson(R"({"balance":5})"), std::invalid_argument);
}

}  // namespace
