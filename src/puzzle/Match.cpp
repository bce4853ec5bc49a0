/*
 * Gives a Match a random GUID as its id, on construction and again at each nextMatch. The bits
 * come from the current World's generator.
 */
#include "puzzle/Match.h"

#include <engine/World.h>

#include <cstdio>

std::string NewGuid() {
    auto& random = engine::World::Current().random();
    std::uint64_t hi = random.Next(), lo = random.Next();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    // Holds 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    // hi fills the first three groups and lo the last two.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>(hi >> 16 & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

Match::Match() : matchId(NewGuid()) {}

void Match::nextMatch() {
    matchId = NewGuid();
}
