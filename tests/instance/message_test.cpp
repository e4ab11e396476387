// The message a later run hands to the running instance: what the instance takes and what it refuses,
// byte for byte as it comes off the socket.
#include "instance/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire.h"

namespace {

using namespace instancetest;

// What Decode makes of one message. why holds the decoder's reason for a refusal, or Decode's own
// when the message never gets as far as DecodeInstanceBody.
struct CDecoded {
    bool ok = false;
    std::vector<std::string> strings;
    std::string why;
};

// Takes a message through the two steps of the receiving side: the header gives count and length,
// then the body is decoded against both. A refusal at either step ends up in why.
CDecoded Decode(const std::string& message) {
    CDecoded d;
    // ReadInstanceHeader is given a pointer without a size, so a shorter message must stop here or
    // it would be read past its end.
    if (message.size() < INSTANCE_HEADER_SIZE) {
        d.why = "short";
        return d;
    }
    uint32_t count = 0, length = 0;
    MyCString why;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (!ReadInstanceHeader(bytes, &count, &length, why)) {
        d.why = why.c_str();
        return d;
    }
    // The instance reads exactly the length the header gives.
    std::string body = message.substr(INSTANCE_HEADER_SIZE);
    // Guards the test data: DecodeInstanceBody is told length, not the real size of body. Cases
    // whose header must be refused on its own never get here, so they may carry a body that
    // doesn't match.
    if (body.size() != length) {
        d.why = "the test's message does not match its header";
        return d;
    }
    MyCStringArray strings;
    d.ok = DecodeInstanceBody(reinterpret_cast<const unsigned char*>(body.data()), length, count, strings, why);
    d.why = why.c_str();
    for (int i = 0; i < strings.Count(); ++i) d.strings.push_back(strings.Item(i));
    return d;
}

// Runs the real encoder. c_str() passes no length, so a string with a zero byte would be cut at
// it; such messages are built with Whole instead.
std::string Encode(const std::vector<std::string>& strings, bool* ok = nullptr) {
    MyCStringArray array;
    for (const std::string& s : strings) array.Add(s.c_str());
    CBufferT<char> out;
    bool encoded = EncodeInstanceMessage(array, out);
    if (ok) *ok = encoded;
    // A std::string must not be built from a null pointer, so a buffer without data becomes an
    // empty message.
    return std::string(out.data ? out.data : "", (size_t)out.length);
}

TEST(InstanceMessage, WhatARunSendsIsWhatTheInstanceGets) {
    const std::vector<std::vector<std::string>> cases = {
        {"/"},
        {"/home/user/Documents", "report.odt"},
        {"/tmp/a b", "", "two words", "tab\there", "line\nbreak", "\\\"quoted\\\""},
        {"/srv", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& strings : cases) {
        SCOPED_TRACE(strings[0] + " and " + std::to_string(strings.size() - 1) + " argument(s)");
        std::string message = Encode(strings);
        // Comparing with bytes built by the test's own helpers catches a mistake that encoder and
        // decoder share, which the round trip below would miss.
        EXPECT_EQ(message, Header((uint32_t)strings.size(), (uint32_t)Body(strings).size()) + Body(strings));
        CDecoded d = Decode(message);
        EXPECT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.strings, strings);
    }
}

TEST(InstanceMessage, RefusedMessages) {
    // 14 bytes: 4 of length and 10 of text. body adds 4 + 8 for "file.txt", so a header that
    // counts one string leaves 12 bytes over.
    const std::string wd = Body({"/home/user"});
    const std::string body = Body({"/home/user", "file.txt"});
    struct Case {
        const char* what;
        std::string message;
        const char* why;
    } cases[] = {
        {"another program's bytes", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "not a message of this launcher"},
        {"another format", Header(1, (uint32_t)wd.size(), 2) + wd, "message format 2, not 1"},
        {"over the limit", Header(1, INSTANCE_BODY_LIMIT + 1), "over the limit of 4194304"},
        {"the largest length there is", Header(1, 0xFFFFFFFFu), "a message of 4294967295 bytes"},
        {"no working directory", Header(0, 0), "without a working directory"},
        {"more strings than the body can hold", Header(3, 8) + Body({"/", "x"}), "3 strings cannot fit in 8"},
        {"a string longer than the body", Header(2, (uint32_t)wd.size() + 6) + wd + Le32(3) + "ab", "string 1 is cut"},
        {"a length cut", Header(2, (uint32_t)wd.size() + 2) + wd + Le32(2).substr(0, 2), "string 1 is cut"},
        {"a count larger than what follows", Header(3, (uint32_t)body.size()) + body, "string 2 is cut"},
        {"bytes after the last string", Header(1, (uint32_t)body.size()) + body, "12 bytes after the last string"},
        {"a zero byte", Whole({"/home/user", std::string("a\0b", 3)}), "string 1 holds a zero byte"},
        {"a lone continuation byte", Whole({"/home/user", "\x80"}), "string 1 is not UTF-8"},
        {"an overlong slash", Whole({"/home/user", "\xC0\xAF"}), "string 1 is not UTF-8"},
        {"a surrogate", Whole({"/home/user", "\xED\xA0\x80"}), "string 1 is not UTF-8"},
        {"a character cut at the end", Whole({"/home/user", "caf\xC3"}), "string 1 is not UTF-8"},
        {"Latin-1, not UTF-8", Whole({"/home/J\xF6rg"}), "string 0 is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDecoded d = Decode(c.message);
        EXPECT_FALSE(d.ok);
        // Being refused is not enough: the reason must match too, or a case could pass because of
        // some other fault in its message.
        EXPECT_NE(d.why.find(c.why), std::string::npos) << d.why;
    }
}

TEST(InstanceMessage, TheLimitIsTheBodysSize) {
    // One string: its 4 length bytes and its text make the body.
    bool ok = false;
    std::string largest = Encode({std::string(INSTANCE_BODY_LIMIT - 4, 'a')}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Decode(largest).ok);
    // One byte more than the limit: 4 + (4194304 - 3) = 4194305.
    Encode({std::string(INSTANCE_BODY_LIMIT - 3, 'a')}, &ok);
    EXPECT_FALSE(ok);
    // Neither long string is over the limit alone; with "/" and three lengths the body comes to
    // 4194304 + 13 bytes, so the sum is what counts.
    Encode({"/", std::string(INSTANCE_BODY_LIMIT / 2, 'a'), std::string(INSTANCE_BODY_LIMIT / 2, 'b')}, &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
