#pragma once
// Escaping of texts for URLs and forms. Both work on the UTF-8 bytes of the text and write upper-case
// %-escapes.

#include <http/Request.h>

#include <string>
#include <string_view>

namespace http {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+", every other
// byte becomes %XX. For form bodies and for the query values of the back-end's pages.
std::string FormUrlEncode(std::string_view text);
// The reverse: "+" becomes a space and %XX its byte. A "%" not followed by two hex digits stays as it is.
std::string FormUrlDecode(std::string_view text);

// URI data escaping (RFC 3986): only unreserved characters (letters, digits, "-._~") stay; a space
// becomes "%20".
std::string UriDataEscape(std::string_view text);
// %XX becomes its byte; "+" stays a plus.
std::string UriUnescape(std::string_view text);

// "name=value&name=value" with both sides form-encoded, in the given order.
std::string EncodeForm(const Fields& fields);

// A base address and a path joined by exactly one "/", whether the base ends with one or the path starts
// with one: "http://h:1/" and "/a" give "http://h:1/a"; an empty path gives the base with one "/" at its end.
std::string JoinUrl(std::string_view base, std::string_view path);

// The value of one hex digit (either case), or -1 for any other character.
int HexDigitValue(char c);

}  // namespace http
